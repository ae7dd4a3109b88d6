// The main window's pages in rail order, with the rule that marks a rail link active.
import type { StringKey } from "../core/strings";
import type { IconName } from "./icons";

export interface NavItem {
  route: string;
  labelKey: StringKey;
  icon: IconName;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { route: "/", labelKey: "nav_home", icon: "home" },
  { route: "/insights", labelKey: "nav_insights", icon: "chart" },
  { route: "/dictionary", labelKey: "nav_dictionary", icon: "book" },
  { route: "/snippets", labelKey: "nav_snippets", icon: "scissors" },
  { route: "/transforms", labelKey: "nav_transforms", icon: "zap" },
  { route: "/audio", labelKey: "nav_audio_transcription", icon: "file-audio" },
];

/** Tabs of the settings dialog, in its order. */
export const SETTINGS_TABS = ["dictation", "audio", "interface", "system", "privacy"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

/**
 * Case-insensitive: "/" only for itself, any other route for itself and the paths below it
 * ("/snippets/x" keeps Snippets lit, "/snippetsx" does not).
 */
export function isRouteActive(path: string, route: string): boolean {
  const p = path.toLowerCase();
  const r = route.toLowerCase();
  if (p === r) return true;
  return r !== "/" && p.startsWith(r) && p.charAt(r.length) === "/";
}
