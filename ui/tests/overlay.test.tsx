// The overlay pill: looks and labels by status, its language, and the menu's resize order and actions.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { OverlayPill } from "../src/overlay/OverlayPill";
import { defaultSettings, installMockBridge, type MockControl, type MockOptions } from "../mock/bridge";
import { deferred } from "./helpers";

let mock: MockControl;

async function mount(options: MockOptions = {}) {
  mock = installMockBridge({ label: "overlay", ...options });
  const view = render(<OverlayPill />);
  await act(async () => {});
  return view;
}

const pill = () => document.querySelector(".overlay-pill") as HTMLElement;
const menu = () => document.querySelector(".overlay-menu");
const entries = () => Array.from(document.querySelectorAll(".overlay-menu-item")).map((e) => e.textContent);

async function rightClickPill() {
  await act(async () => {
    fireEvent.mouseDown(pill(), { button: 2 });
    fireEvent.contextMenu(pill(), { button: 2 });
  });
}

async function choose(text: string) {
  await act(async () => {
    fireEvent.click(screen.getByText(text));
  });
}

afterEach(() => {
  mock?.uninstall();
  vi.useRealTimers();
});

describe("pill look", () => {
  it.each([
    ["idle", "overlay-pill--idle", "Tavrin"],
    ["recording", "overlay-pill--recording", "Recording"],
    ["transcribing", "overlay-pill--transcribing", "Processing"],
    ["done", "overlay-pill--idle", "Tavrin"],
    ["error", "overlay-pill--idle", "Tavrin"],
    ["something-else", "overlay-pill--idle", "Tavrin"],
  ])("status %s shows %s labelled %s", async (status, cls, label) => {
    await mount();
    act(() => mock.emit("state-changed", { status, lastTranscript: null, errorMessage: null }));
    expect(pill().className).toBe(`overlay-pill ${cls}`);
    expect(pill().getAttribute("aria-label")).toBe(label);
    expect(document.querySelectorAll(".overlay-logo-bar")).toHaveLength(5);
    expect(pill().querySelector(".overlay-status")?.getAttribute("aria-hidden")).toBe("true");
  });

  it("stays idle before get_app_state answers and when it fails, then takes the answer", async () => {
    const answer = deferred<unknown>();
    const first = await mount({ handlers: { get_app_state: () => answer.promise } });
    expect(pill().classList.contains("overlay-pill--idle")).toBe(true);
    await act(async () => answer.resolve({ status: "recording", lastTranscript: null, errorMessage: null }));
    expect(pill().getAttribute("aria-label")).toBe("Recording");
    first.unmount();
    mock.uninstall();

    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mount({ responses: { get_app_state: { reject: "not ready" } } });
    expect(pill().classList.contains("overlay-pill--idle")).toBe(true);
    expect(errors).toHaveBeenCalled();
  });

  it("draws the logo's five bars as told", async () => {
    await mount();
    const bars = Array.from(document.querySelectorAll(".overlay-logo-bar")).map((l) =>
      ["x1", "y1", "x2", "y2"].map((a) => Number(l.getAttribute(a))),
    );
    expect(bars).toEqual([
      [6, 10.5, 6, 13.5],
      [9, 8, 9, 16],
      [12, 6, 12, 18],
      [15, 8, 15, 16],
      [18, 10.5, 18, 13.5],
    ]);
    expect(document.querySelector(".overlay-logo")?.getAttribute("viewBox")).toBe("0 0 24 24");
  });
});

describe("menu language", () => {
  it.each([
    ["fr-CA", "auto", ["Ouvrir Tavrin", "Paramètres", "Dictionnaire", "Extraits", "Masquer 10 min", "Quitter Tavrin"]],
    ["FR-ca", "auto", ["Ouvrir Tavrin", "Paramètres", "Dictionnaire", "Extraits", "Masquer 10 min", "Quitter Tavrin"]],
    ["en-US", "auto", ["Open Tavrin", "Settings", "Dictionary", "Snippets", "Hide for 10 min", "Quit Tavrin"]],
    ["de-DE", "auto", ["Open Tavrin", "Settings", "Dictionary", "Snippets", "Hide for 10 min", "Quit Tavrin"]],
    ["de-DE", "fr", ["Ouvrir Tavrin", "Paramètres", "Dictionnaire", "Extraits", "Masquer 10 min", "Quitter Tavrin"]],
  ])("web view %s with appLanguage %s", async (tag, appLanguage, texts) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(tag);
    await mount({ backend: { settings: { ...defaultSettings, appLanguage } } });
    await rightClickPill();
    expect(entries()).toEqual(texts);
  });

  it("switches the open menu at once on settings-updated; the pill's label stays English", async () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("en-US");
    await mount({ backend: { settings: { ...defaultSettings, appLanguage: "fr" } } });
    await rightClickPill();
    act(() => mock.emit("state-changed", { status: "transcribing", lastTranscript: null, errorMessage: null }));
    expect(entries()[0]).toBe("Ouvrir Tavrin");
    expect(pill().getAttribute("aria-label")).toBe("Processing");
    act(() => mock.emit("settings-updated", { ...defaultSettings, appLanguage: "en" }));
    expect(entries()[0]).toBe("Open Tavrin");
    expect(menu()).not.toBeNull();
    expect(pill().getAttribute("aria-label")).toBe("Processing");
  });
});

describe("menu open and close", () => {
  it("grows the window before drawing the menu and removes the menu before shrinking it", async () => {
    const resizes: Array<{ height: number; menuDrawn: boolean }> = [];
    const pending: Array<() => void> = [];
    await mount({
      handlers: {
        "plugin:window|set_size": (args) => {
          resizes.push({ height: Number(args.height), menuDrawn: menu() !== null });
          return new Promise((resolve) => pending.push(() => resolve(null)));
        },
      },
    });
    await rightClickPill();
    expect(resizes).toEqual([{ height: 320, menuDrawn: false }]);
    expect(menu()).toBeNull();
    await act(async () => pending.shift()!());
    expect(menu()).not.toBeNull();

    await rightClickPill();
    expect(menu()).toBeNull();
    expect(resizes[1]).toEqual({ height: 52, menuDrawn: false });
    expect(mock.callsOf("plugin:window|set_size").map((c) => c.args)).toEqual([
      { label: "overlay", width: 220, height: 320 },
      { label: "overlay", width: 220, height: 52 },
    ]);
  });

  it("does not open the menu when the window cannot grow", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mount({ responses: { "plugin:window|set_size": { reject: "no" } } });
    await rightClickPill();
    expect(menu()).toBeNull();
  });

  it("closes on a press outside the menu, not on one inside it", async () => {
    await mount();
    await rightClickPill();
    await act(async () => {
      fireEvent.mouseDown(menu()!.firstElementChild!, { button: 0 });
    });
    expect(menu()).not.toBeNull();
    await act(async () => {
      fireEvent.mouseDown(document.querySelector(".overlay-root")!, { button: 0 });
    });
    expect(menu()).toBeNull();
    expect(mock.windows.get("overlay")?.height).toBe(52);
  });

  it("drags the window on a primary press, also closing an open menu, and never on other buttons", async () => {
    await mount();
    await act(async () => {
      fireEvent.mouseDown(pill(), { button: 2 });
      fireEvent.mouseDown(pill(), { button: 1 });
    });
    expect(mock.callsOf("plugin:window|start_dragging")).toHaveLength(0);
    await rightClickPill();
    await act(async () => {
      fireEvent.mouseDown(pill(), { button: 0 });
    });
    expect(mock.callsOf("plugin:window|start_dragging")).toEqual([
      expect.objectContaining({ args: { label: "overlay" } }),
    ]);
    expect(menu()).toBeNull();
  });
});

describe("menu entries", () => {
  const windowCalls = () =>
    mock.calls
      .filter((c) => c.cmd.startsWith("plugin:") || c.cmd === "hide_overlay_for_minutes" || c.cmd === "quit_app")
      .map((c) => `${c.cmd.replace("plugin:", "")} ${JSON.stringify(c.args)}`);

  beforeEach(() => vi.spyOn(navigator, "language", "get").mockReturnValue("en-US"));

  it("Open Tavrin restores, shows and focuses the main window and sends no navigate-to", async () => {
    await mount();
    mock.windows.get("main")!.minimized = true;
    mock.windows.get("main")!.visible = false;
    await rightClickPill();
    await choose("Open Tavrin");
    expect(menu()).toBeNull();
    expect(windowCalls()).toEqual([
      'window|set_size {"label":"overlay","width":220,"height":320}',
      'window|set_size {"label":"overlay","width":220,"height":52}',
      "window|get_all_windows {}",
      'window|unminimize {"label":"main"}',
      'window|show {"label":"main"}',
      'window|set_focus {"label":"main"}',
    ]);
    expect(mock.windows.get("main")).toMatchObject({ minimized: false, visible: true, focused: true });
  });

  it.each([
    ["Settings", "/settings"],
    ["Dictionary", "/dictionary"],
    ["Snippets", "/snippets"],
  ])("%s sends navigate-to %s to main only, 80 ms after the focus answered", async (text, path) => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const focus = deferred<unknown>();
    await mount({ handlers: { "plugin:window|set_focus": () => focus.promise } });
    await rightClickPill();
    await choose(text);
    await vi.advanceTimersByTimeAsync(500);
    expect(mock.callsOf("plugin:event|emit_to")).toHaveLength(0);
    await act(async () => focus.resolve(null));
    await vi.advanceTimersByTimeAsync(79);
    expect(mock.callsOf("plugin:event|emit_to")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(mock.callsOf("plugin:event|emit_to").map((c) => c.args)).toEqual([
      { target: "main", event: "navigate-to", payload: path },
    ]);
    expect(mock.delivered.filter((e) => e.event === "navigate-to")).toEqual([]);
  });

  it("ignores a failed un-minimise but stops when the main window cannot be shown", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const first = await mount({ responses: { "plugin:window|unminimize": { reject: "x" } } });
    await rightClickPill();
    await choose("Settings");
    await vi.advanceTimersByTimeAsync(80);
    expect(mock.callsOf("plugin:event|emit_to")).toHaveLength(1);
    first.unmount();
    mock.uninstall();

    await mount({ responses: { "plugin:window|show": { reject: "gone" } } });
    await rightClickPill();
    await choose("Settings");
    expect(mock.callsOf("plugin:window|set_focus")).toHaveLength(0);
    expect(mock.callsOf("plugin:event|emit_to")).toHaveLength(0);
  });

  it("stops when there is no main window", async () => {
    await mount({ windows: ["overlay"] });
    await rightClickPill();
    await choose("Open Tavrin");
    expect(mock.callsOf("plugin:window|show")).toHaveLength(0);
  });

  it("Hide for 10 min closes the menu, shrinks the window, then asks for 10 minutes", async () => {
    await mount();
    await rightClickPill();
    await choose("Hide for 10 min");
    expect(menu()).toBeNull();
    expect(windowCalls().slice(1)).toEqual([
      'window|set_size {"label":"overlay","width":220,"height":52}',
      'hide_overlay_for_minutes {"minutes":10}',
    ]);
    expect(mock.backend.hiddenForMinutes).toBe(10);
  });

  it("Quit Tavrin sends quit_app and leaves the menu open, also when it fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mount({ responses: { quit_app: { reject: "refused" } } });
    await rightClickPill();
    expect(screen.getByText("Quit Tavrin").classList.contains("danger")).toBe(true);
    await choose("Quit Tavrin");
    expect(mock.callsOf("quit_app").map((c) => c.args)).toEqual([{}]);
    expect(menu()).not.toBeNull();
    expect(errors).toHaveBeenCalled();
  });

  it("ends its subscriptions when torn down", async () => {
    const view = await mount();
    expect(mock.listenerCount("state-changed")).toBe(1);
    expect(mock.listenerCount("settings-updated")).toBe(1);
    view.unmount();
    expect(mock.listenerCount("state-changed")).toBe(0);
    expect(mock.listenerCount("settings-updated")).toBe(0);
  });
});
