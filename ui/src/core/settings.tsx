// The window's settings: loaded once when the window's root starts, then kept by each
// "settings-updated"; a screen that edits takes its own fresh copy and saves through the one
// ordered save chain.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getSettings, onSettingsUpdated } from "./api";
import { settingsSaves } from "./saveChain";
import type { Settings } from "./types";
import { useSubscription } from "./useSubscription";

export interface SettingsSource {
  /** The settings as last received; null until the first answer or event. */
  settings: Settings | null;
  /** Asks the native side for the settings now: the copy a screen edits. */
  fetchCopy: () => Promise<Settings>;
  /** Asks the native side for the settings now and makes the answer the followed settings. */
  refresh: () => Promise<Settings>;
  /** Saves a whole record after every earlier save of this window, collapsing waiting copies to the newest. */
  save: (settings: Settings) => Promise<unknown>;
}

const SettingsContext = createContext<SettingsSource | null>(null);

interface ProviderProps {
  children: ReactNode;
  /** What a failed first load does; by default nothing, and the settings stay null until an event. */
  onLoadError?: (error: unknown) => void;
}

function OwnSettings({ children, onLoadError }: ProviderProps) {
  const [settings, setSettings] = useState<Settings | null>(null);
  const failed = useRef(onLoadError);
  useEffect(() => {
    let shown = true;
    getSettings().then(
      (s) => {
        if (shown) setSettings(s);
      },
      (e: unknown) => failed.current?.(e),
    );
    return () => {
      shown = false;
    };
  }, []);
  useSubscription(onSettingsUpdated, setSettings);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const value = useMemo<SettingsSource>(
    () => ({
      settings,
      fetchCopy: getSettings,
      refresh: () =>
        getSettings().then((s) => {
          if (shown.current) setSettings(s);
          return s;
        }),
      save: (s) => settingsSaves.send(s),
    }),
    [settings],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

/** Provides the window's settings to what it holds; under another provider it adds nothing. */
export function SettingsProvider({ children, onLoadError }: ProviderProps) {
  const outer = useContext(SettingsContext);
  return outer ? <>{children}</> : <OwnSettings onLoadError={onLoadError}>{children}</OwnSettings>;
}

const detached: SettingsSource = {
  settings: null,
  fetchCopy: getSettings,
  refresh: getSettings,
  save: (s) => settingsSaves.send(s),
};

/** The nearest provider's settings; outside any provider, no followed settings but the same copy and save. */
export function useSettings(): SettingsSource {
  return useContext(SettingsContext) ?? detached;
}
