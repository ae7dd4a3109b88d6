// The call and event wrappers over the native page-side API.
import { act, render } from "@testing-library/react";
import * as api from "../src/core/api";
import { emitTo, getAllWindows, windowByLabel } from "../src/core/framework";
import { BRIDGE_MISSING, invoke, rejectionMessage, rejectionText, windowLabel } from "../src/core/native";
import { useSubscription } from "../src/core/useSubscription";
import { installMockBridge, type MockControl } from "../mock/bridge";
import { deferred } from "./helpers";

describe("native calls", () => {
  let mock: MockControl;
  beforeEach(() => {
    mock = installMockBridge({ label: "overlay" });
  });
  afterEach(() => mock.uninstall());

  it("sends an empty object for a command without arguments and resolves null for no result", async () => {
    await expect(api.toggleRecording()).resolves.toBeNull();
    await expect(api.getAppState()).resolves.toEqual({ status: "recording", lastTranscript: null, errorMessage: null });
    expect(mock.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["toggle_recording", {}],
      ["get_app_state", {}],
    ]);
  });

  it("passes exactly the named argument keys", async () => {
    const settings = await api.getSettings();
    await api.updateSettings(settings);
    await api.transcribeAudioFile("/tmp/a.wav");
    await api.saveTextFile("a.txt", "hello");
    await api.deleteSnippet("id-1");
    await api.downloadWhisperModel("medium");
    expect(mock.calls.slice(1).map((c) => c.args)).toEqual([
      { settings },
      { audioPath: "/tmp/a.wav" },
      { defaultFilename: "a.txt", text: "hello" },
      { id: "id-1" },
      { profile: "medium" },
    ]);
  });

  it("hands a rejection back unchanged", async () => {
    mock.respond("save_text_file", { reject: "save_cancelled" });
    const reason = await api.saveTextFile("x", "y").catch((e: unknown) => e);
    expect(reason).toBe("save_cancelled");
    expect(rejectionText(reason)).toBe("save_cancelled");
    expect(rejectionText(42)).toBe("42");
    expect(rejectionMessage(new Error("bad"))).toBe("bad");
    expect(rejectionMessage({ message: "obj" })).toBe("obj");
    expect(rejectionMessage("text")).toBe("text");
  });

  it("hands an event's payload alone to the handler, and nothing for an event without one", async () => {
    const states: unknown[] = [];
    const cleared: unknown[][] = [];
    await api.onStateChanged((s) => states.push(s));
    await api.onTranscriptHistoryCleared((...args: unknown[]) => cleared.push(args));
    mock.emit("state-changed", { status: "error", lastTranscript: null, errorMessage: "x" });
    mock.emit("transcript-history-cleared");
    expect(states).toEqual([{ status: "error", lastTranscript: null, errorMessage: "x" }]);
    expect(cleared).toEqual([[]]);
  });

  it("reaches windows by label and sends an event to one window", async () => {
    expect(windowLabel()).toBe("overlay");
    expect((await getAllWindows()).map((w) => w.label)).toEqual(["main", "overlay"]);
    await windowByLabel("overlay").setSize(220, 320);
    await emitTo("main", "navigate-to", "/snippets");
    expect(mock.calls.slice(-2).map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:window|set_size", { label: "overlay", width: 220, height: 320 }],
      ["plugin:event|emit_to", { target: "main", event: "navigate-to", payload: "/snippets" }],
    ]);
    expect(mock.windows.get("overlay")?.height).toBe(320);
  });

  it("refuses framework commands the window has no grant for", async () => {
    await expect(windowByLabel("main").minimize()).rejects.toBe("Command plugin:window|minimize not allowed by ACL");
  });
});

describe("without the native bridge", () => {
  it("rejects calls and subscriptions and reads the label as main", async () => {
    await expect(invoke("get_app_state")).rejects.toBe(BRIDGE_MISSING);
    await expect(api.onStateChanged(() => undefined)).rejects.toBe(BRIDGE_MISSING);
    expect(windowLabel()).toBe("main");
  });
});

describe("useSubscription", () => {
  function Follower({ onEvent }: { onEvent: (p: unknown) => void }) {
    useSubscription(api.onStateChanged, onEvent);
    return null;
  }

  it("ends a subscription confirmed only after the component went away", async () => {
    const mock = installMockBridge();
    const confirm = deferred<() => void>();
    const ended = vi.fn();
    window.__TAVRIN__ = { ...window.__TAVRIN__!, listen: () => confirm.promise };
    const view = render(<Follower onEvent={() => undefined} />);
    view.unmount();
    await act(async () => confirm.resolve(ended));
    expect(ended).toHaveBeenCalledOnce();
    mock.uninstall();
  });

  it("delivers to the latest handler and stops on unmount", async () => {
    const mock = installMockBridge();
    const seen: string[] = [];
    const view = render(<Follower onEvent={() => seen.push("first")} />);
    await act(async () => {});
    view.rerender(<Follower onEvent={() => seen.push("second")} />);
    mock.emit("state-changed", {});
    view.unmount();
    mock.emit("state-changed", {});
    expect(seen).toEqual(["second"]);
    expect(mock.listenerCount("state-changed")).toBe(0);
    mock.uninstall();
  });
});
