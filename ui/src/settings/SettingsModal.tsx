// The settings dialog: tabs over one copy of the settings, saved automatically 500 ms after the last change.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { getAppDataDir } from "../core/api";
import { getVersion } from "../core/framework";
import { useTranslate, withVersion } from "../core/language";
import { rejectionText } from "../core/native";
import { useNativeQuery, useWhileShown } from "../core/nativeQuery";
import { useSettings } from "../core/settings";
import type { StringKey } from "../core/strings";
import { readThemeChoice, saveThemeChoice, type ThemeChoice } from "../core/theme";
import { useTransientState } from "../core/transientState";
import type { Settings } from "../core/types";
import { ModalBackdrop } from "../pages/ModalBackdrop";
import type { SettingsTab } from "../shell/navigation";
import { AudioTab } from "./AudioTab";
import { DictationTab } from "./DictationTab";
import { useDictationAudioState } from "./dictationAudioState";
import { HotkeyRecorder } from "./HotkeyRecorder";
import { InterfaceTab, LicencesView, PrivacyTab, SystemTab, useHistoryClearing } from "./OtherTabs";

export type { SettingsTab };

const TAB_BUTTONS: { id: SettingsTab; label: StringKey }[] = [
  { id: "dictation", label: "settings_tab_dictation" },
  { id: "audio", label: "settings_tab_audio" },
  { id: "interface", label: "settings_tab_interface" },
  { id: "system", label: "settings_tab_system" },
  { id: "privacy", label: "settings_tab_privacy" },
];

export const AUTOSAVE_DELAY_MS = 500;

type SaveState = "idle" | "saving" | "saved" | "error";

const SAVE_TEXT: Record<SaveState, StringKey | null> = {
  idle: null,
  saving: "settings_saving",
  saved: "settings_saved",
  error: "settings_error_saving",
};

export interface SettingsModalProps {
  /** The tab to show; a different one given while open is shown at once. */
  initialTab?: SettingsTab;
  onClose: () => void;
}

export function SettingsModal({ initialTab = "dictation", onClose }: SettingsModalProps) {
  const t = useTranslate();
  const { fetchCopy, save: saveSettings } = useSettings();
  const whileShown = useWhileShown();
  const shown = useRef(true);
  const [copy, setCopy] = useState<Settings | null>(null);
  const copyRef = useRef<Settings | null>(null);
  const save = useTransientState<SaveState>("idle");
  const { set: setSave, setFor: setSaveFor } = save;
  const [error, setError] = useState<string | null>(null);
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const [licensesView, setLicensesView] = useState(false);
  const [theme, setTheme] = useState<string>(() => readThemeChoice());
  const clearing = useHistoryClearing(setError);
  const dataDir = useNativeQuery<string | null>(getAppDataDir, null, { what: "get_app_data_dir" });
  const version = useNativeQuery<string | null>(getVersion, null, { what: "application version" });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const waiting = useRef<Settings | null>(null);

  const sendNow = useCallback(() => {
    timer.current = null;
    const record = waiting.current;
    waiting.current = null;
    if (record === null) return;
    whileShown(saveSettings(record)).then(
      () => setSaveFor("saved", 1800, "idle"),
      (e: unknown) => {
        setSave("error");
        setError(rejectionText(e));
      },
    );
  }, [setSave, setSaveFor, saveSettings, whileShown]);

  const change = useCallback(
    <K extends keyof Settings>(field: K, value: Settings[K]) => {
      const base = copyRef.current;
      if (base === null) return;
      const next = { ...base, [field]: value };
      copyRef.current = next;
      setCopy(next);
      setSave("saving");
      setError(null);
      if (timer.current !== null) clearTimeout(timer.current);
      waiting.current = next;
      timer.current = setTimeout(sendNow, AUTOSAVE_DELAY_MS);
    },
    [setSave, sendNow],
  );

  useEffect(() => {
    shown.current = true;
    const answer = fetchCopy();
    answer.catch((e: unknown) => console.error("get_settings failed", e));
    whileShown(answer).then(
      (s) => {
        copyRef.current = s;
        setCopy(s);
      },
      () => undefined,
    );
    return () => {
      shown.current = false;
      // Closing keeps a change still waiting for its debounce: it goes out at once.
      if (timer.current !== null) {
        clearTimeout(timer.current);
        sendNow();
      }
    };
  }, [sendNow, fetchCopy, whileShown]);

  const dictationAudio = useDictationAudioState({
    copy: () => copyRef.current,
    change,
    setError,
    alive: () => shown.current,
  });

  // A different tab asked by the shell while open is shown; the same one again changes nothing.
  const lastInitial = useRef(initialTab);
  useEffect(() => {
    if (lastInitial.current === initialTab) return;
    lastInitial.current = initialTab;
    setTab(initialTab);
    setLicensesView(false);
  }, [initialTab]);

  const chooseTheme = (choice: ThemeChoice) => {
    saveThemeChoice(choice);
    setTheme(choice);
  };

  let content: ReactNode = null;
  if (copy !== null) {
    if (tab === "dictation") {
      content = (
        <DictationTab
          copy={copy}
          change={change}
          state={dictationAudio}
          hotkeyControl={<HotkeyRecorder value={copy.hotkey ?? ""} onChange={(text) => change("hotkey", text)} />}
        />
      );
    } else if (tab === "audio") {
      content = <AudioTab copy={copy} change={change} state={dictationAudio} />;
    } else if (tab === "interface") {
      content = <InterfaceTab copy={copy} change={change} theme={theme} onTheme={chooseTheme} />;
    } else if (tab === "system") {
      content = <SystemTab copy={copy} change={change} onOpenLogs={() => setError(null)} />;
    } else if (!licensesView) {
      content = <PrivacyTab dataDir={dataDir.value} clearing={clearing} onLicences={() => setLicensesView(true)} />;
    } else {
      content = <LicencesView onBack={() => setLicensesView(false)} />;
    }
  }

  const saveText = SAVE_TEXT[save.value];
  return (
    <ModalBackdrop onClose={onClose} className="modal-overlay settings-overlay">
      <div
        className="settings-modal"
        role="dialog"
        aria-modal="true"
        aria-label={t("settings_title")}
        data-settings-tab={tab}
      >
        <aside className="settings-sidebar">
          <div className="settings-sidebar-title">{t("settings_title")}</div>
          {TAB_BUTTONS.map((item) => (
            <button
              key={item.id}
              type="button"
              className={item.id === tab ? "settings-tab active" : "settings-tab"}
              data-tab={item.id}
              onClick={() => {
                setTab(item.id);
                setLicensesView(false);
              }}
            >
              {t(item.label)}
            </button>
          ))}
          <div className="settings-version">{version.value === null ? "Tavrin" : withVersion(t("settings_version"), version.value)}</div>
        </aside>
        <div className="settings-body">
          <button type="button" className="settings-close" title="Close" aria-label="Close" onClick={onClose}>
            x
          </button>
          {error !== null && <div className="error-banner">{error}</div>}
          {copy === null ? (
            <p className="text-muted">{t("settings_loading")}</p>
          ) : (
            <>
              {content}
              <div className="settings-footer">
                <span className={`save-indicator save-indicator--${save.value}`} data-testid="save-indicator">
                  {saveText === null ? "" : t(saveText)}
                </span>
                <button type="button" className="btn btn-ghost" onClick={onClose}>
                  {t("settings_close")}
                </button>
              </div>
            </>
          )}
        </div>
      </div>
    </ModalBackdrop>
  );
}
