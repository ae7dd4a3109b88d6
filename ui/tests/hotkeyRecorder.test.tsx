// The shortcut recorder: the key table under a Windows and a Linux platform, and the control's behaviour.
import { act, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { HotkeyRecorder } from "../src/settings/HotkeyRecorder";
import { recordKeyPress, type KeyPress } from "../src/settings/hotkeyRecording";
import { platformKind } from "../src/settings/keycaps";

const WINDOWS = platformKind("Win32");
const LINUX = platformKind("Linux x86_64");
const APPLE = platformKind("MacIntel");

const press = (key: string, mods: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("key table", () => {
  it.each([
    // [platform, key press, outcome]
    ["windows", press("Control", { ctrlKey: true }), "wait"],
    ["windows", press("Shift", { ctrlKey: true, shiftKey: true }), "ctrl+shift"],
    ["linux", press("Shift", { ctrlKey: true, shiftKey: true }), "wait"],
    ["linux", press(" ", { ctrlKey: true, shiftKey: true }), "ctrl+shift+space"],
    ["windows", press(" ", { ctrlKey: true }), "ctrl+space"],
    ["linux", press("F9"), "f9"],
    ["windows", press("A", { shiftKey: true }), "shift+a"],
    ["linux", press("!", { shiftKey: true }), "shift+!"],
    ["windows", press("x", { metaKey: true }), "super+x"],
    ["linux", press("x", { metaKey: true }), "super+x"],
    ["apple", press("x", { metaKey: true }), "command+x"],
    ["linux", press("ArrowUp", { altKey: true }), "alt+up"],
    ["linux", press("Enter"), "enter"],
    ["linux", press("Tab", { shiftKey: true }), "shift+tab"],
    ["windows", press("Meta", { metaKey: true, altKey: true }), "alt+super"],
    ["linux", press("Escape", { ctrlKey: true }), "cancel"],
    ["linux", press("k", { ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }), "ctrl+shift+alt+super+k"],
  ] as const)("on %s, %j gives %s", (platform, e, expected) => {
    const kind = platform === "windows" ? WINDOWS : platform === "apple" ? APPLE : LINUX;
    const outcome = recordKeyPress(e, kind);
    expect(outcome.kind === "commit" ? outcome.shortcut : outcome.kind).toBe(expected);
  });
});

function Harness({ initial, onChange }: { initial: string; onChange: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <HotkeyRecorder
      value={value}
      platform={WINDOWS}
      onChange={(v) => {
        onChange(v);
        setValue(v);
      }}
    />
  );
}

describe("recorder control", () => {
  it("shows key caps, records after a click and gives up the focus", async () => {
    const onChange = vi.fn();
    const { container } = render(<Harness initial="cmdorctrl+shift+space" onChange={onChange} />);
    const box = container.querySelector<HTMLElement>(".hotkey-recorder")!;
    expect(Array.from(box.querySelectorAll("kbd.hotkey-key")).map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "Space"]);
    expect(box.textContent).toContain("Click to change");

    await act(async () => box.click());
    expect(document.activeElement).toBe(box);
    expect(box.classList.contains("recording")).toBe(true);
    expect(box.textContent).toBe("Press keys...Esc to cancel");

    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    await act(async () => {
      fireEvent.keyDown(box, { key: "Control", ctrlKey: true });
    });
    expect(onChange).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.keyDown(box, { key: "Shift", ctrlKey: true, shiftKey: true });
    });
    window.removeEventListener("keydown", outside);
    expect(onChange).toHaveBeenCalledWith("ctrl+shift");
    expect(outside).not.toHaveBeenCalled();
    expect(document.activeElement).not.toBe(box);
    expect(box.classList.contains("recording")).toBe(false);
    expect(Array.from(box.querySelectorAll("kbd")).map((k) => k.textContent)).toEqual(["Ctrl", "Shift"]);
  });

  it("Escape cancels without a change and never reaches the page", async () => {
    const onChange = vi.fn();
    const { container } = render(<Harness initial="f9" onChange={onChange} />);
    const box = container.querySelector<HTMLElement>(".hotkey-recorder")!;
    await act(async () => box.click());
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    await act(async () => {
      fireEvent.keyDown(box, { key: "Escape" });
    });
    window.removeEventListener("keydown", outside);
    expect(outside).not.toHaveBeenCalled();
    expect(onChange).not.toHaveBeenCalled();
    expect(box.classList.contains("recording")).toBe(false);
  });

  it("records a key reached with Tab, and losing the focus stops recording", async () => {
    const onChange = vi.fn();
    const { container } = render(<Harness initial="" onChange={onChange} />);
    const box = container.querySelector<HTMLElement>(".hotkey-recorder")!;
    expect(box.querySelectorAll("kbd")).toHaveLength(0);
    expect(box.textContent).toBe("Click to change");
    act(() => box.focus());
    const tab = fireEvent.keyDown(box, { key: "Tab" });
    expect(tab).toBe(false); // default prevented: the focus does not move on
    expect(onChange).toHaveBeenCalledWith("tab");

    await act(async () => box.click());
    await act(async () => box.blur());
    expect(box.classList.contains("recording")).toBe(false);
  });
});
