// The settings dialog's interface, system and privacy tabs, and the licences view of the privacy tab.
import { useState } from "react";
import { clearTranscriptHistory, openLogsDir } from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import { useWhileShown } from "../core/nativeQuery";
import type { ThemeChoice } from "../core/theme";
import { useTransientState } from "../core/transientState";
import type { Settings } from "../core/types";
import { useConfirm } from "../shell/ConfirmDialog";
import { ChoiceSelect, Segmented, SettingRow, Switch } from "./controls";
import { THIRD_PARTY_NOTICES } from "./licenses";

type Change = <K extends keyof Settings>(field: K, value: Settings[K]) => void;

export function InterfaceTab({
  copy,
  change,
  theme,
  onTheme,
}: {
  copy: Settings;
  change: Change;
  theme: string;
  onTheme: (choice: ThemeChoice) => void;
}) {
  const t = useTranslate();
  return (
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
          onChange={onTheme}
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
}

export function SystemTab({ copy, change, onOpenLogs }: { copy: Settings; change: Change; onOpenLogs: () => void }) {
  const t = useTranslate();
  return (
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
            onOpenLogs();
            openLogsDir().catch((e: unknown) => console.error("open_logs_dir failed", e));
          }}
        >
          {t("settings_open")}
        </button>
      </SettingRow>
    </div>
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

export interface HistoryClearing {
  clearing: boolean;
  cleared: boolean;
  clear: () => void;
}

/** Clearing the history from the privacy tab, held by the dialog for the whole opening. */
export function useHistoryClearing(setError: (error: string | null) => void): HistoryClearing {
  const t = useTranslate();
  const confirm = useConfirm();
  const whileShown = useWhileShown();
  const [clearing, setClearing] = useState(false);
  const cleared = useTransientState(false);

  const clear = async () => {
    const yes = await whileShown(
      confirm({
        message: t("settings_clear_dictation_confirm"),
        confirmLabel: t("settings_clear_dictation_button"),
        cancelLabel: t("dictionary_cancel"),
      }),
    );
    if (!yes) return;
    setClearing(true);
    cleared.set(false);
    setError(null);
    await whileShown(clearTranscriptHistory()).then(
      () => cleared.setFor(true, 2200, false),
      (e: unknown) => setError(rejectionText(e)),
    );
    setClearing(false);
  };

  return { clearing, cleared: cleared.value, clear: () => void clear() };
}

export function PrivacyTab({
  dataDir,
  clearing,
  onLicences,
}: {
  dataDir: string | null;
  clearing: HistoryClearing;
  onLicences: () => void;
}) {
  const t = useTranslate();
  return (
    <div className="settings-tab-content">
      <h2 className="settings-tab-title">{t("settings_tab_privacy")}</h2>
      <p className="settings-privacy-text">
        {t("settings_privacy_text")} <code>{dataDir ?? "Tavrin"}</code>.
      </p>
      <SettingRow label={t("settings_clear_dictation_title")} desc={t("settings_clear_dictation_desc")}>
        <div className="settings-clear">
          <button type="button" className="btn btn-danger" disabled={clearing.clearing} onClick={clearing.clear}>
            {clearing.clearing ? t("settings_clearing") : t("settings_clear_dictation_button")}
          </button>
          {clearing.cleared && <span className="save-indicator save-indicator--saved">{t("settings_clear_dictation_done")}</span>}
        </div>
      </SettingRow>
      <button type="button" className="settings-link" onClick={onLicences}>
        {t("settings_licenses_link")}
      </button>
    </div>
  );
}

export function LicencesView({ onBack }: { onBack: () => void }) {
  const t = useTranslate();
  return (
    <div className="settings-tab-content">
      <h2 className="settings-tab-title">{t("settings_tab_privacy")}</h2>
      <button type="button" className="settings-link settings-back" onClick={onBack}>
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
