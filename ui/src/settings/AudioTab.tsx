// The audio tab: the microphone and its menu, refresh and test, and pausing media while recording.
import { useTranslate } from "../core/language";
import type { MicrophoneInfo, Settings } from "../core/types";
import { SettingRow, Switch } from "./controls";
import type { DictationAudioState } from "./dictationAudioState";

/** The listed entry for the stored id, else the system default entry, else none. */
export function shownMicrophone(list: MicrophoneInfo[], microphoneId: string | undefined): MicrophoneInfo | null {
  return list.find((m) => m.id === microphoneId) ?? list.find((m) => m.id === "default") ?? null;
}

export function AudioTab({
  copy,
  change,
  state,
}: {
  copy: Settings;
  change: <K extends keyof Settings>(field: K, value: Settings[K]) => void;
  state: DictationAudioState;
}) {
  const t = useTranslate();
  const shown = shownMicrophone(state.microphones, copy.microphoneId);
  const micLabel = shown === null ? t("settings_mic_none") : shown.id === "default" ? t("settings_mic_default") : shown.name;
  const selectedId = copy.microphoneId === "" || copy.microphoneId == null ? "default" : copy.microphoneId;
  const testState = state.test.value;
  const testText =
    testState === "testing" ? t("settings_mic_testing") : testState === "ok" ? t("settings_mic_ok") : t("settings_mic_test");

  return (
    <div className="settings-tab-content">
      <h2 className="settings-tab-title">{t("settings_tab_audio")}</h2>
      <SettingRow
        label={t("settings_microphone")}
        desc={shown === null ? t("settings_mic_no_device") : shown.name}
        controlClass="mic-control"
      >
        <div className="mic-picker">
          <button
            type="button"
            className="mic-button"
            title={micLabel}
            aria-haspopup="listbox"
            aria-expanded={state.menuOpen}
            disabled={state.scanning || state.microphones.length === 0}
            onClick={() => state.setMenuOpen(!state.menuOpen)}
          >
            <span className="mic-button-label">{micLabel}</span>
            <span className="mic-caret">v</span>
          </button>
          {state.menuOpen && (
            <div className="mic-menu" role="listbox">
              {state.microphones.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  role="option"
                  aria-selected={m.id === selectedId}
                  className={m.id === selectedId ? "mic-option active" : "mic-option"}
                  title={m.name}
                  onClick={() => {
                    change("microphoneId", m.id);
                    state.setMenuOpen(false);
                  }}
                >
                  <span className="mic-option-name">{m.id === "default" ? t("settings_mic_default") : m.name}</span>
                  {m.isDefault && m.id !== "default" && <span className="mic-default-badge">{t("settings_mic_default_badge")}</span>}
                </button>
              ))}
            </div>
          )}
        </div>
      </SettingRow>
      <SettingRow label={t("settings_mic_actions")} desc={t("settings_mic_actions_desc")}>
        <div className="mic-actions">
          <button type="button" className="btn btn-ghost mic-action" disabled={state.scanning} onClick={state.refresh}>
            {state.scanning ? t("settings_mic_scanning") : t("settings_mic_refresh")}
          </button>
          <button
            type="button"
            className={`btn btn-ghost mic-action mic-action--${testState}`}
            disabled={testState === "testing"}
            onClick={state.runTest}
          >
            {testText}
          </button>
        </div>
      </SettingRow>
      <SettingRow label={t("settings_mute_system_audio")} desc={t("settings_mute_system_audio_desc")}>
        <Switch
          label={t("settings_mute_system_audio")}
          checked={copy.muteSystemAudioDuringRecording ?? false}
          onChange={(v) => change("muteSystemAudioDuringRecording", v)}
        />
      </SettingRow>
    </div>
  );
}
