// The settings dialog: tabs over one copy of the settings, saved automatically 500 ms after the last change.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { clearTranscriptHistory, getAppDataDir, getSettings, openLogsDir } from "../core/api";
import { getVersion } from "../core/framework";
import { useTranslate, withVersion } from "../core/language";
import { rejectionText } from "../core/native";
import { settingsSaves } from "../core/saveChain";
import type { StringKey } from "../core/strings";
import { readThemeChoice, saveThemeChoice, type ThemeChoice } from "../core/theme";
import { useTransientState } from "../core/transientState";
import type { Settings } from "../core/types";
import { ModalBackdrop } from "../pages/ModalBackdrop";
import { useConfirm } from "../shell/ConfirmDialog";
import type { SettingsTab } from "../shell/navigation";
import { AudioTab } from "./AudioTab";
import { ChoiceSelect, Segmented, SettingRow, Switch } from "./controls";
import { DictationTab } from "./DictationTab";
import { useDictationAudioState } from "./dictationAudioState";
import { HotkeyRecorder } from "./HotkeyRecorder";
import { THIRD_PARTY_NOTICES } from "./licenses";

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
  const confirm = useConfirm();
  const alive = useRef(true);
  const [copy, setCopy] = useState<Settings | null>(null);
  const copyRef = useRef<Settings | null>(null);
  const save = useTransientState<SaveState>("idle");
  const { set: setSave, setFor: setSaveFor } = save;
  const [error, setError] = useState<string | null>(null);
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  const [licensesView, setLicensesView] = useState(false);
  const [theme, setTheme] = useState<string>(() => readThemeChoice());
  const [clearing, setClearing] = useState(false);
  const cleared = useTransientState(false);
  const [dataDir, setDataDir] = useState<string | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const waiting = useRef<Settings | null>(null);

  const sendNow = useCallback(() => {
    timer.current = null;
    const record = waiting.current;
    waiting.current = null;
    if (record === null) return;
    settingsSaves.send(record).then(
      () => {
        if (alive.current) setSaveFor("saved", 1800, "idle");
      },
      (e: unknown) => {
        if (!alive.current) return;
        setSave("error");
        setError(rejectionText(e));
      },
    );
  }, [setSave, setSaveFor]);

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
    alive.current = true;
    getSettings().then(
      (s) => {
        if (!alive.current) return;
        copyRef.current = s;
        setCopy(s);
      },
      (e: unknown) => console.error("get_settings failed", e),
    );
    getAppDataDir().then(
      (dir) => {
        if (alive.current) setDataDir(dir);
      },
      (e: unknown) => console.error("get_app_data_dir failed", e),
    );
    getVersion().then(
      (v) => {
        if (alive.current) setVersion(v);
      },
      (e: unknown) => console.error("application version failed", e),
    );
    return () => {
      alive.current = false;
      // Closing keeps a change still waiting for its debounce: it goes out at once.
      if (timer.current !== null) {
        clearTimeout(timer.current);
        sendNow();
      }
    };
  }, [sendNow]);

  const dictationAudio = useDictationAudioState({
    copy: () => copyRef.current,
    change,
    setError,
    alive: () => alive.current,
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

  const clearHistory = async () => {
    const yes = await confirm({
      message: t("settings_clear_dictation_confirm"),
      confirmLabel: t("settings_clear_dictation_button"),
      cancelLabel: t("dictionary_cancel"),
    });
    if (!yes || !alive.current) return;
    setClearing(true);
    cleared.set(false);
    setError(null);
    try {
      await clearTranscriptHistory();
      if (alive.current) cleared.setFor(true, 2200, false);
    } catch (e) {
      if (alive.current) setError(rejectionText(e));
    } finally {
      if (alive.current) setClearing(false);
    }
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
      content = (
        <div className="settings-tab-content">
          <h2 className="settings-tab-title">{t("settings_tab_interface")}</h2>
          <SettingRow label={t("settings_appearance")} desc={t("settings_appearance_desc")}>
            <Segmented<ThemeChoice>
              label={t("settings_appearance")}
              choices={[
                { value: "light", label: t("settings_theme_light") },
                { value: "system", label: t("settings_theme_system") },
                { value: "dark", label: t("settings_theme_dark") },
              ]}
              value={theme}
              onChange={chooseTheme}
            />
          </SettingRow>
          <SettingRow label={t("settings_app_language")} desc={t("settings_app_language_desc")}>
            <ChoiceSelect
              label={t("settings_app_language")}
              choices={[
                { value: "auto", label: t("settings_app_language_auto") },
                { value: "fr", label: t("settings_app_language_fr") },
                { value: "en", label: t("settings_app_language_en") },
              ]}
              value={copy.appLanguage ?? "auto"}
              onChange={(v) => change("appLanguage", v)}
            />
          </SettingRow>
          <SettingRow label={t("settings_overlay_visibility")} desc={t("settings_overlay_visibility_desc")}>
            <Segmented<Settings["overlayVisibility"]>
              label={t("settings_overlay_visibility")}
              choices={[
                { value: "during_activity", label: t("settings_overlay_visibility_activity") },
                { value: "always", label: t("settings_overlay_visibility_always") },
              ]}
              value={copy.overlayVisibility ?? "during_activity"}
              onChange={(v) => change("overlayVisibility", v)}
            />
          </SettingRow>
        </div>
      );
    } else if (tab === "system") {
      content = (
        <div className="settings-tab-content">
          <h2 className="settings-tab-title">{t("settings_tab_system")}</h2>
          <SettingRow label={t("settings_autostart")} desc={t("settings_autostart_desc")}>
            <Switch label={t("settings_autostart")} checked={copy.autostart ?? false} onChange={(v) => change("autostart", v)} />
          </SettingRow>
          <SettingRow label={t("settings_max_recording")} desc={t("settings_max_recording_desc")}>
            <SecondsField
              label={t("settings_max_recording")}
              value={copy.maxRecordingSecs ?? 0}
              onChange={(v) => change("maxRecordingSecs", v)}
            />
          </SettingRow>
          <SettingRow label={t("settings_logs_folder")} desc={t("settings_logs_folder_desc")}>
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => {
                setError(null);
                openLogsDir().catch((e: unknown) => console.error("open_logs_dir failed", e));
              }}
            >
              {t("settings_open")}
            </button>
          </SettingRow>
        </div>
      );
    } else if (!licensesView) {
      content = (
        <div className="settings-tab-content">
          <h2 className="settings-tab-title">{t("settings_tab_privacy")}</h2>
          <p className="settings-privacy-text">
            {t("settings_privacy_text")} <code>{dataDir ?? "Tavrin"}</code>.
          </p>
          <SettingRow label={t("settings_clear_dictation_title")} desc={t("settings_clear_dictation_desc")}>
            <div className="settings-clear">
              <button type="button" className="btn btn-danger" disabled={clearing} onClick={() => void clearHistory()}>
                {clearing ? t("settings_clearing") : t("settings_clear_dictation_button")}
              </button>
              {cleared.value && <span className="save-indicator save-indicator--saved">{t("settings_clear_dictation_done")}</span>}
            </div>
          </SettingRow>
          <button type="button" className="settings-link" onClick={() => setLicensesView(true)}>
            {t("settings_licenses_link")}
          </button>
        </div>
      );
    } else {
      content = (
        <div className="settings-tab-content">
          <h2 className="settings-tab-title">{t("settings_tab_privacy")}</h2>
          <button type="button" className="settings-link settings-back" onClick={() => setLicensesView(false)}>
            {t("settings_back_privacy")}
          </button>
          <h3 className="settings-tab-title settings-licenses-title">{t("settings_tab_licenses")}</h3>
          <p className="settings-licenses-text">{t("settings_licenses_intro")}</p>
          <div className="license-list">
            {THIRD_PARTY_NOTICES.map((n) => (
              <div className="license-row" key={n.name}>
                <div className="license-main">
                  <div className="license-name">{n.name}</div>
                  {n.note !== undefined && <div className="license-note">{n.note}</div>}
                  <a className="license-source" href={n.source} target="_blank" rel="noopener noreferrer">
                    {n.source}
                  </a>
                </div>
                <div className="license-family">{n.license}</div>
              </div>
            ))}
          </div>
          <p className="settings-licenses-text">{t("settings_licenses_notice")}</p>
        </div>
      );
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
          <div className="settings-version">{version === null ? "Tavrin" : withVersion(t("settings_version"), version)}</div>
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

/** The seconds field: each edit is the typed text read as a number (empty gives 0), not clamped or rounded. */
function SecondsField({ value, onChange, label }: { value: number; onChange: (v: number) => void; label: string }) {
  const [text, setText] = useState(() => String(value));
  const shown = Number(text) === value ? text : String(value);
  return (
    <input
      type="number"
      className="form-input compact"
      aria-label={label}
      min={5}
      max={300}
      value={shown}
      onChange={(e) => {
        setText(e.target.value);
        onChange(e.target.value === "" ? 0 : Number(e.target.value));
      }}
    />
  );
}
