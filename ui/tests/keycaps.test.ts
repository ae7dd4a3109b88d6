// Key cap labels under Apple, Windows and Linux platforms.

async function keycapsOn(platform: string) {
  vi.resetModules();
  vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
  return import("../src/settings/keycaps");
}

describe("hotkeyKeyCaps", () => {
  it.each([
    ["cmdorctrl+shift+space", ["Cmd", "Shift", "Space"], ["Ctrl", "Shift", "Space"], ["Ctrl", "Shift", "Space"]],
    ["meta+alt+k", ["Cmd", "Alt", "K"], ["Super", "Alt", "K"], ["Super", "Alt", "K"]],
    ["win+super", ["Cmd", "Cmd"], ["Win", "Win"], ["Win", "Win"]],
    ["control+alt+f9", ["Ctrl", "Alt", "F9"], ["Ctrl", "Alt", "F9"], ["Ctrl", "Alt", "F9"]],
    ["command+cmd+Up", ["Cmd", "Cmd", "UP"], ["Cmd", "Cmd", "UP"], ["Cmd", "Cmd", "UP"]],
    ["ctrl++space", ["Ctrl", "Space"], ["Ctrl", "Space"], ["Ctrl", "Space"]],
    ["Shift+SPACE+é", ["Shift", "Space", "É"], ["Shift", "Space", "É"], ["Shift", "Space", "É"]],
    ["", [], [], []],
    ["+", [], [], []],
    ["constructor+toString", ["CONSTRUCTOR", "TOSTRING"], ["CONSTRUCTOR", "TOSTRING"], ["CONSTRUCTOR", "TOSTRING"]],
  ])("%j", async (shortcut, apple, windows, linux) => {
    expect((await keycapsOn("MacIntel")).hotkeyKeyCaps(shortcut)).toEqual(apple);
    expect((await keycapsOn("Win32")).hotkeyKeyCaps(shortcut)).toEqual(windows);
    expect((await keycapsOn("Linux x86_64")).hotkeyKeyCaps(shortcut)).toEqual(linux);
  });

  it.each([
    ["MacIntel", true, false],
    ["iPhone", true, false],
    ["iPad", true, false],
    ["iPod touch", true, false],
    ["Win32", false, true],
    ["Linux x86_64", false, false],
    ["", false, false],
  ])("platform %j: apple %s, windows %s", async (platform, apple, windows) => {
    const m = await keycapsOn(platform);
    expect([m.isApplePlatform, m.isWindowsPlatform]).toEqual([apple, windows]);
  });
});
