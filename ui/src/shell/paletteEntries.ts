// The command palette's twelve entries and its plain substring filter.
import type { StringKey } from "../core/strings";
import type { Translate } from "../core/language";
import type { IconName } from "./icons";
import { NAV_ITEMS, type SettingsTab } from "./navigation";

export type PaletteAction = { kind: "navigate"; route: string } | { kind: "settings"; tab: SettingsTab };

export interface PaletteEntry {
  id: string;
  label: string;
  keywords: string[];
  icon: IconName;
  action: PaletteAction;
}

const TAB_ROWS: ReadonlyArray<{ tab: SettingsTab; labelKey: StringKey; keywords: string[] }> = [
  {
    tab: "dictation",
    labelKey: "settings_tab_dictation",
    keywords: ["dictation", "dictee", "raccourci", "shortcut", "transcription", "insertion"],
  },
  { tab: "audio", labelKey: "settings_tab_audio", keywords: ["audio", "microphone", "mic"] },
  {
    tab: "interface",
    labelKey: "settings_tab_interface",
    keywords: ["interface", "theme", "apparence", "langue", "language"],
  },
  { tab: "system", labelKey: "settings_tab_system", keywords: ["system", "systeme", "startup", "demarrage", "logs"] },
  {
    tab: "privacy",
    labelKey: "settings_tab_privacy",
    keywords: ["privacy", "confidentialite", "historique", "donnees"],
  },
];

export function paletteEntries(translate: Translate): PaletteEntry[] {
  const pages: PaletteEntry[] = NAV_ITEMS.map((item) => ({
    id: item.route,
    label: translate(item.labelKey),
    keywords: [item.route, item.labelKey.replace(/^nav_/, "")],
    icon: item.icon,
    action: { kind: "navigate", route: item.route },
  }));
  const settings: PaletteEntry = {
    id: "settings",
    label: translate("nav_settings"),
    keywords: ["settings", "parametres", "preferences"],
    icon: "settings",
    action: { kind: "settings", tab: "dictation" },
  };
  const tabs: PaletteEntry[] = TAB_ROWS.map((row) => ({
    id: `settings-${row.tab}`,
    label: `${translate("nav_settings")} - ${translate(row.labelKey)}`,
    keywords: ["settings", "parametres", row.tab, row.labelKey.replace(/^settings_tab_/, ""), ...row.keywords],
    icon: "settings",
    action: { kind: "settings", tab: row.tab },
  }));
  return [...pages, settings, ...tabs];
}

/** Entries whose label and keywords, joined by spaces and lower-cased, hold the trimmed, lower-cased query. */
export function filterEntries(entries: readonly PaletteEntry[], search: string): PaletteEntry[] {
  const query = search.trim().toLowerCase();
  if (query === "") return [...entries];
  return entries.filter((e) => [e.label, ...e.keywords].join(" ").toLowerCase().includes(query));
}
