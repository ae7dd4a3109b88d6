// Interface language: the rule that picks French or English, the provider and the lookup.
import { createContext, useCallback, useContext, useMemo, type ReactNode } from "react";
import { SettingsProvider, useSettings } from "./settings";
import { StringTable, type Language, type StringKey } from "./strings";
import type { Settings } from "./types";

/** French when the browser's language tag begins with "fr" (any case), English otherwise. */
export function browserLanguage(tag: string | undefined = typeof navigator === "undefined" ? "" : navigator.language): Language {
  return (tag ?? "").toLowerCase().startsWith("fr") ? "fr" : "en";
}

/** "fr" or "en" as chosen; anything else ("auto", missing, other text or case) gives the browser language. */
export function chooseLanguage(appLanguage: unknown, tag?: string): Language {
  if (appLanguage === "fr" || appLanguage === "en") return appLanguage;
  return browserLanguage(tag);
}

export function languageOfSettings(settings: Partial<Settings> | null | undefined, tag?: string): Language {
  return chooseLanguage(settings?.appLanguage, tag);
}

/** A key's text in one language; a missing key gives no text. */
export function lookup(language: Language, key: StringKey | string): string {
  const table = StringTable[language] as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(table, key) ? (table[key] ?? "") : "";
}

/** Replaces the first "{version}" of a text. */
export function withVersion(text: string, version: string): string {
  return text.replace("{version}", () => version);
}

export type Translate = (key: StringKey) => string;

interface LanguageContextValue {
  language: Language;
  translate: Translate;
}

const englishValue: LanguageContextValue = { language: "en", translate: (key) => lookup("en", key) };

const LanguageContext = createContext<LanguageContextValue>(englishValue);

/** Decides the main window's language from `appLanguage` and follows its changes. */
export function LanguageProvider({ children }: { children: ReactNode }) {
  return (
    <SettingsProvider>
      <LanguageOfSettings>{children}</LanguageOfSettings>
    </SettingsProvider>
  );
}

// Stays in the browser language until settings arrive; a failed load leaves no trace.
function LanguageOfSettings({ children }: { children: ReactNode }) {
  const { settings } = useSettings();
  const language = settings === null ? browserLanguage() : languageOfSettings(settings);
  const translate = useCallback<Translate>((key) => lookup(language, key), [language]);
  const value = useMemo(() => ({ language, translate }), [language, translate]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

/** The lookup of the nearest provider; English outside any provider. */
export function useTranslate(): Translate {
  return useContext(LanguageContext).translate;
}

export function useLanguage(): Language {
  return useContext(LanguageContext).language;
}
