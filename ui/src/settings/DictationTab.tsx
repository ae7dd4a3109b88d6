// The dictation tab: speech model profile and its download, languages, vocabulary, insertion, shortcut and its mode.
import type { ReactNode } from "react";
import { useTranslate } from "../core/language";
import type { StringKey } from "../core/strings";
import type { ModelDownloadProgress, ModelProfile, Settings } from "../core/types";
import { ChoiceSelect, SectionTitle, Segmented, SettingRow, type Choice } from "./controls";
import type { DictationAudioState } from "./dictationAudioState";

export const PROFILES: ModelProfile[] = ["small", "medium", "large"];

const PROFILE_LABEL: Record<ModelProfile, StringKey> = {
  small: "settings_model_small",
  medium: "settings_model_medium",
  large: "settings_model_large",
};

export const TRANSCRIPTION_LANGUAGES = ["fr", "en", "es", "de", "it", "pt", "zh", "ja"] as const;
export const VOCABULARY_PROFILES = ["all", "general", "tech", "business", "marketing", "sales", "product"] as const;

function profileDescKey(profile: string | undefined): StringKey {
  if (profile === "large") return "settings_model_large_desc";
  if (profile === "medium") return "settings_model_medium_desc";
  return "settings_model_small_desc";
}

export function isDownloading(profile: ModelProfile, state: Pick<DictationAudioState, "downloading" | "progress">): boolean {
  const p = state.progress[profile];
  return state.downloading === profile || p?.status === "starting" || p?.status === "downloading";
}

/** Width of a profile's download bar: the latest percent, 12 % while none is known. */
export function progressWidth(p: ModelDownloadProgress | undefined): number {
  const percent = p?.percent;
  return typeof percent === "number" ? percent : 12;
}

export function DictationTab({
  copy,
  change,
  state,
  hotkeyControl,
}: {
  copy: Settings;
  change: <K extends keyof Settings>(field: K, value: Settings[K]) => void;
  state: DictationAudioState;
  /** The shortcut recorder, drawn by its own component. */
  hotkeyControl: ReactNode;
}) {
  const t = useTranslate();
  const active: ModelProfile = copy.whisperModelProfile ?? "small";
  const optionOf = (p: string) => state.modelOptions?.options.find((o) => o.profile === p);
  const activeOption = optionOf(copy.whisperModelProfile);
  const desc =
    t(profileDescKey(copy.whisperModelProfile)) +
    (activeOption && !activeOption.available ? " " + t("settings_model_missing_desc") : "");
  const recommendKey: StringKey =
    state.modelOptions?.recommendedProfile === "large"
      ? "settings_model_recommend_large"
      : state.modelOptions?.recommendedProfile === "medium"
        ? "settings_model_recommend_medium"
        : "settings_model_recommend_small";

  const languages: Choice<string>[] = TRANSCRIPTION_LANGUAGES.map((code) => ({
    value: code,
    label: t(`settings_language_${code}` as StringKey),
  }));
  const vocabularies: Choice<string>[] = VOCABULARY_PROFILES.map((v) => ({
    value: v,
    label: t(`settings_vocabulary_${v}` as StringKey),
  }));

  return (
    <div className="settings-tab-content">
      <h2 className="settings-tab-title">{t("settings_tab_dictation")}</h2>
      <SectionTitle>{t("settings_section_transcription")}</SectionTitle>
      <SettingRow label={t("settings_model_profile")} desc={desc} stacked>
        <div className="model-grid">
          {PROFILES.map((profile) => {
            const option = optionOf(profile);
            const available = option?.available ?? false;
            const downloading = isDownloading(profile, state);
            const latest = state.progress[profile];
            let line: string;
            if (downloading) {
              line =
                typeof latest?.percent === "number" ? `${Math.round(latest.percent)}%` : t("settings_model_downloading");
            } else if (profile === active && available) line = t("settings_model_active");
            else if (available) line = t("settings_model_installed");
            else line = t("settings_model_download");
            const classes = ["model-option"];
            if (profile === active) classes.push("active");
            if (option?.recommended) classes.push("recommended");
            if (downloading) classes.push("downloading");
            return (
              <button
                key={profile}
                type="button"
                className={classes.join(" ")}
                data-profile={profile}
                title={option?.note ?? t(PROFILE_LABEL[profile])}
                disabled={state.downloading !== null && state.downloading !== profile}
                onClick={() => state.chooseProfile(profile)}
              >
                <span className="model-option-label">{t(PROFILE_LABEL[profile])}</span>
                <span className="model-option-status">{line}</span>
                {downloading && (
                  <span className="progress-track model-progress">
                    <span className="progress-fill" style={{ width: `${progressWidth(latest)}%` }} />
                  </span>
                )}
              </button>
            );
          })}
        </div>
        {state.modelOptions && (
          <div className="model-advice">
            <strong>{t("settings_model_best_for_system")}</strong>
            <div>{t(recommendKey)}</div>
          </div>
        )}
      </SettingRow>
      <SettingRow label={t("settings_stt_language")} desc={t("settings_stt_language_desc")}>
        <ChoiceSelect
          label={t("settings_stt_language")}
          choices={languages}
          value={copy.language}
          onChange={(v) => change("language", v)}
        />
      </SettingRow>
      <SettingRow label={t("settings_vocabulary_profile")} desc={t("settings_vocabulary_profile_desc")}>
        <ChoiceSelect
          label={t("settings_vocabulary_profile")}
          choices={vocabularies}
          value={copy.vocabularyProfile ?? "all"}
          onChange={(v) => change("vocabularyProfile", v)}
        />
      </SettingRow>
      <SectionTitle>{t("settings_section_input")}</SectionTitle>
      <SettingRow label={t("settings_insertion_mode")} desc={t("settings_insertion_mode_desc")}>
        <ChoiceSelect<Settings["insertionMode"]>
          label={t("settings_insertion_mode")}
          choices={[
            { value: "direct", label: t("settings_insertion_direct") },
            { value: "clipboard_only", label: t("settings_insertion_clipboard") },
          ]}
          value={copy.insertionMode}
          onChange={(v) => change("insertionMode", v)}
        />
      </SettingRow>
      <SettingRow label={t("settings_hotkey")} desc={t("settings_hotkey_desc")}>
        {hotkeyControl}
      </SettingRow>
      <SettingRow label={t("settings_hotkey_mode")} desc={t("settings_hotkey_mode_desc")}>
        <Segmented<Settings["hotkeyMode"]>
          label={t("settings_hotkey_mode")}
          choices={[
            { value: "toggle", label: t("settings_hotkey_mode_toggle") },
            { value: "ptt", label: t("settings_hotkey_mode_ptt") },
          ]}
          value={copy.hotkeyMode ?? "toggle"}
          onChange={(v) => change("hotkeyMode", v)}
        />
      </SettingRow>
    </div>
  );
}
