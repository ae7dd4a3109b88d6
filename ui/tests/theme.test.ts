// Theme choice: stored text, system scheme, and saves made in the other window.
import { applyTheme, initTheme, readThemeChoice, saveThemeChoice, THEME_KEY } from "../src/core/theme";
import { stubColorScheme, storageEvent } from "./helpers";

const isDark = () => document.documentElement.classList.contains("dark");

describe("theme", () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = "";
  });

  it.each([
    [null, false, false],
    [null, true, true],
    ["system", true, true],
    ["light", true, false],
    ["dark", false, true],
    ["Dark", true, false],
    ["blue", true, false],
    ["", true, false],
  ])("stored %j with a dark system %s gives dark %s", (stored, systemDark, dark) => {
    stubColorScheme(systemDark);
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    applyTheme(readThemeChoice());
    expect(isDark()).toBe(dark);
  });

  it("hands back an unknown stored text unchanged and 'system' when absent", () => {
    expect(readThemeChoice()).toBe("system");
    localStorage.setItem(THEME_KEY, "Solarized");
    expect(readThemeChoice()).toBe("Solarized");
  });

  it("follows the system live only while the choice is system", () => {
    const scheme = stubColorScheme(false);
    initTheme();
    expect(isDark()).toBe(false);
    scheme.set(true);
    expect(isDark()).toBe(true);
    saveThemeChoice("light");
    expect(localStorage.getItem(THEME_KEY)).toBe("light");
    expect(isDark()).toBe(false);
    scheme.set(false);
    scheme.set(true);
    expect(isDark()).toBe(false);
    saveThemeChoice("dark");
    scheme.set(false);
    expect(isDark()).toBe(true);
  });

  it("re-themes on another window's save, removal and nothing else", () => {
    stubColorScheme(false);
    initTheme();
    storageEvent(THEME_KEY, "dark");
    expect(isDark()).toBe(true);
    storageEvent("other-key", "light");
    expect(isDark()).toBe(true);
    storageEvent(null, null); // the whole storage cleared
    expect(isDark()).toBe(true);
    storageEvent(THEME_KEY, null); // the key removed: follow the system
    expect(isDark()).toBe(false);
    storageEvent(THEME_KEY, "dark");
    storageEvent(THEME_KEY, "nonsense");
    expect(isDark()).toBe(false);
  });
});
