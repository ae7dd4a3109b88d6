// Theme choice kept in local storage, applied as the class "dark" on the html element.

export type ThemeChoice = "light" | "dark" | "system";

export const THEME_KEY = "tavrin-theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** The stored text unchanged, "system" when the key is absent. */
export function readThemeChoice(): string {
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(THEME_KEY) ?? null;
  } catch {
    stored = null;
  }
  return stored ?? "system";
}

/** Whether a choice gives the dark look at this moment; any unknown text gives the light look. */
export function isDarkChoice(choice: string, systemDark: boolean = systemIsDark()): boolean {
  return choice === "dark" || (choice === "system" && systemDark);
}

export function applyTheme(choice: string, systemDark: boolean = systemIsDark()): void {
  document.documentElement.classList.toggle("dark", isDarkChoice(choice, systemDark));
}

export function saveThemeChoice(choice: ThemeChoice | string): void {
  try {
    storage()?.setItem(THEME_KEY, choice);
  } catch {
    // A storage that refuses the write still lets this window take the look.
  }
  applyTheme(choice);
}

// Held for the life of the page so their listeners can never be collected with them.
const followedQueries: MediaQueryList[] = [];

/** Applies the stored choice and follows the system scheme and the other windows' saves. */
export function initTheme(): void {
  applyTheme(readThemeChoice());
  if (typeof window.matchMedia === "function") {
    const query = window.matchMedia(DARK_QUERY);
    followedQueries.push(query);
    // The event carries the new state; a query made while it is being delivered may still hold the old one.
    const onChange = (e: MediaQueryListEvent) => {
      if (readThemeChoice() === "system") applyTheme("system", e.matches);
    };
    if (typeof query.addEventListener === "function") query.addEventListener("change", onChange);
    else query.addListener(onChange);
  }
  window.addEventListener("storage", (e: StorageEvent) => {
    if (e.key !== THEME_KEY) return;
    applyTheme(e.newValue ?? "system");
  });
}
