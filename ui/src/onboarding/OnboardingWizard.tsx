// The first-run wizard: welcome, model choice and download, starting settings, then entry into the app.
import { useEffect, useRef, useState } from "react";
import {
  completeOnboarding,
  downloadWhisperModel,
  getSettings,
  getWhisperModelOptions,
  onWhisperModelDownloadProgress,
  updateSettings,
} from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import type { StringKey } from "../core/strings";
import type {
  ModelDownloadProgress,
  ModelProfile,
  OnboardingState,
  Settings,
  WhisperModelOptions,
} from "../core/types";
import { chainWrite } from "../core/writeChain";
import { HotkeyRecorder } from "../settings/HotkeyRecorder";

const PROFILES: ReadonlyArray<{ profile: ModelProfile; nameKey: StringKey; descKey: StringKey }> = [
  { profile: "small", nameKey: "settings_model_small", descKey: "settings_model_small_desc" },
  { profile: "medium", nameKey: "settings_model_medium", descKey: "settings_model_medium_desc" },
  { profile: "large", nameKey: "settings_model_large", descKey: "settings_model_large_desc" },
];

const LANGUAGES: ReadonlyArray<{ code: string; key: StringKey }> = [
  { code: "fr", key: "settings_language_fr" },
  { code: "en", key: "settings_language_en" },
  { code: "es", key: "settings_language_es" },
  { code: "de", key: "settings_language_de" },
  { code: "it", key: "settings_language_it" },
  { code: "pt", key: "settings_language_pt" },
  { code: "zh", key: "settings_language_zh" },
  { code: "ja", key: "settings_language_ja" },
];

const FALLBACK_HOTKEY = "cmdorctrl+shift+space";
const STEP_COUNT = 4;

/** The shown percentage as the download box writes it: whole, halves up. */
export function roundedPercent(percent: number): number {
  return Math.floor(percent + 0.5);
}

/** Width of the bar's fill: the percentage within 0..100, or 10 % before one is known. */
export function barWidth(percent: number | null | undefined): string {
  if (percent === null || percent === undefined || !Number.isFinite(percent)) return "10%";
  return `${Math.min(100, Math.max(0, percent))}%`;
}

export interface OnboardingWizardProps {
  state: OnboardingState;
  onComplete: (state: OnboardingState) => void;
}

export function OnboardingWizard({ state, onComplete }: OnboardingWizardProps) {
  const translate = useTranslate();
  const [step, setStep] = useState(0);
  const [settings, setSettings] = useState<Settings | null>(null);
  const [options, setOptions] = useState<WhisperModelOptions | null>(null);
  const [selected, setSelected] = useState<ModelProfile>(state.activeProfile ?? state.recommendedProfile);
  const [progress, setProgress] = useState<ModelDownloadProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    getSettings().then(
      (s) => {
        if (mounted.current) setSettings(s);
      },
      (e: unknown) => {
        if (mounted.current) setError(rejectionText(e));
      },
    );
    getWhisperModelOptions().then(
      (o) => {
        if (!mounted.current) return;
        setOptions(o);
        setSelected(o.recommendedProfile);
      },
      (e: unknown) => {
        if (mounted.current) setError(rejectionText(e));
      },
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  // One progress subscription for the selected profile, made anew when the selection changes.
  useEffect(() => {
    let active = true;
    let end: (() => void) | null = null;
    onWhisperModelDownloadProgress((p) => {
      if (active && p && p.profile === selected) setProgress(p);
    }).then(
      (stop) => {
        if (active) end = stop;
        else stop();
      },
      (e: unknown) => console.error("whisper-model-download-progress subscription failed", e),
    );
    return () => {
      active = false;
      end?.();
    };
  }, [selected]);

  const selectedAvailable = options?.options.some((o) => o.profile === selected && o.available) ?? false;
  const downloading = busy && step === 1;
  const shownPercent = progress?.percent ?? null;

  const finishBusy = () => {
    if (mounted.current) setBusy(false);
  };

  const primary = () => {
    if (busy) return;
    if (step === 0) {
      setStep(1);
      return;
    }
    if (step === 1) {
      setError(null);
      if (selectedAvailable) {
        setStep(2);
        return;
      }
      setBusy(true);
      downloadWhisperModel(selected)
        .then(
          (o) => {
            if (!mounted.current) return;
            setOptions(o);
            setStep(2);
          },
          (e: unknown) => {
            if (mounted.current) setError(rejectionText(e));
          },
        )
        .finally(finishBusy);
      return;
    }
    if (step === 2) {
      if (!settings) return;
      setBusy(true);
      setError(null);
      const copy = settings;
      chainWrite(() => updateSettings(copy))
        .then(
          () => {
            if (mounted.current) setStep(3);
          },
          (e: unknown) => {
            if (mounted.current) setError(rejectionText(e));
          },
        )
        .finally(finishBusy);
      return;
    }
    setBusy(true);
    setError(null);
    const profile = selected;
    chainWrite(() => completeOnboarding(profile))
      .then(
        (result) => {
          if (mounted.current) onComplete(result);
        },
        (e: unknown) => {
          if (!mounted.current) return;
          setError(rejectionText(e));
          setStep(1);
        },
      )
      .finally(finishBusy);
  };

  const editSettings = (change: Partial<Settings>) => {
    setSettings((s) => (s ? { ...s, ...change } : s));
  };

  let primaryKey: StringKey;
  if (step === 0) primaryKey = "onboarding_next";
  else if (step === 1)
    primaryKey = downloading
      ? "settings_model_downloading"
      : selectedAvailable
        ? "onboarding_continue"
        : "onboarding_download_continue";
  else if (step === 2) primaryKey = busy ? "settings_saving" : "onboarding_next";
  else primaryKey = busy ? "settings_saving" : "onboarding_enter_app";

  const titleId = "onboarding-step-title";
  const header = (kicker: StringKey, title: StringKey, intro: StringKey) => (
    <>
      <div className="section-label onboarding-kicker">{translate(kicker)}</div>
      <h1 className="onboarding-title" id={titleId}>
        {translate(title)}
      </h1>
      <p className="onboarding-intro">{translate(intro)}</p>
    </>
  );

  let body;
  if (step === 0) {
    body = (
      <>
        {header("onboarding_welcome", "onboarding_title", "onboarding_intro")}
        <div className="onboarding-grid onboarding-grid--three">
          {(
            [
              ["onboarding_benefit1_title", "onboarding_benefit1_text"],
              ["onboarding_benefit2_title", "onboarding_benefit2_text"],
              ["onboarding_benefit3_title", "onboarding_benefit3_text"],
            ] as const
          ).map(([title, text]) => (
            <div key={title} className="onboarding-card">
              <div className="onboarding-card-title">{translate(title)}</div>
              <div className="onboarding-card-text">{translate(text)}</div>
            </div>
          ))}
        </div>
      </>
    );
  } else if (step === 1) {
    body = (
      <>
        {header("onboarding_model_label", "onboarding_model_title", "onboarding_model_intro")}
        <div className="onboarding-grid onboarding-grid--three">
          {PROFILES.map(({ profile, nameKey, descKey }) => {
            const available = options?.options.some((o) => o.profile === profile && o.available) ?? false;
            return (
              <button
                key={profile}
                type="button"
                className={profile === selected ? "onboarding-model active" : "onboarding-model"}
                data-profile={profile}
                aria-pressed={profile === selected}
                disabled={busy}
                onClick={() => {
                  setSelected(profile);
                  setProgress(null);
                }}
              >
                <span className="onboarding-model-name">{translate(nameKey)}</span>
                <span className="onboarding-model-desc">{translate(descKey)}</span>
                <span className="onboarding-model-status">
                  {translate(available ? "settings_model_installed" : "settings_model_download")}
                </span>
              </button>
            );
          })}
        </div>
        {downloading ? (
          <div className="onboarding-download">
            <div className="onboarding-download-row">
              <span>{translate("settings_model_downloading")}</span>
              <span className="onboarding-download-percent">
                {shownPercent === null ? translate("settings_model_loading") : `${roundedPercent(shownPercent)}%`}
              </span>
            </div>
            <div className="onboarding-download-bar" aria-hidden="true">
              <div className="onboarding-download-fill" style={{ width: barWidth(shownPercent) }} />
            </div>
          </div>
        ) : null}
      </>
    );
  } else if (step === 2) {
    body = (
      <>
        {header("onboarding_defaults_label", "onboarding_defaults_title", "onboarding_defaults_intro")}
        <div className="onboarding-grid onboarding-grid--two">
          <div className="onboarding-setting onboarding-setting--wide">
            <span className="onboarding-setting-label">{translate("onboarding_default_hotkey")}</span>
            <HotkeyRecorder
              className="hotkey-recorder--wide"
              value={settings?.hotkey ?? FALLBACK_HOTKEY}
              onChange={(hotkey) => editSettings({ hotkey })}
            />
          </div>
          <label className="onboarding-setting">
            <span className="onboarding-setting-label">{translate("onboarding_default_language")}</span>
            <select
              className="form-select compact onboarding-select"
              value={settings?.language ?? "fr"}
              onChange={(e) => editSettings({ language: e.target.value })}
            >
              {!LANGUAGES.some((l) => l.code === (settings?.language ?? "fr")) && settings ? (
                <option value={settings.language}>{settings.language}</option>
              ) : null}
              {LANGUAGES.map((l) => (
                <option key={l.code} value={l.code}>
                  {translate(l.key)}
                </option>
              ))}
            </select>
          </label>
          <label className="onboarding-setting">
            <span className="onboarding-setting-label">{translate("onboarding_default_insert")}</span>
            <select
              className="form-select compact onboarding-select"
              value={settings?.insertionMode ?? "direct"}
              onChange={(e) => editSettings({ insertionMode: e.target.value as Settings["insertionMode"] })}
            >
              <option value="direct">{translate("settings_insertion_direct")}</option>
              <option value="clipboard_only">{translate("settings_insertion_clipboard")}</option>
            </select>
          </label>
        </div>
      </>
    );
  } else {
    body = (
      <>
        {header("onboarding_ready_label", "onboarding_ready_title", "onboarding_ready_intro")}
        <div className="onboarding-quickstart">
          {(["onboarding_quickstart_record", "onboarding_quickstart_correct", "onboarding_quickstart_transform"] as const).map(
            (key) => (
              <div key={key} className="onboarding-card onboarding-quickstart-line">
                {translate(key)}
              </div>
            ),
          )}
        </div>
      </>
    );
  }

  return (
    <div className="onboarding-frame" data-tavrin-drag-region="">
      <div className="onboarding-panel" role="dialog" aria-modal="true" aria-labelledby={titleId} data-tavrin-drag-region="">
        <div className="onboarding-progress" data-tavrin-drag-region="">
          {Array.from({ length: STEP_COUNT }, (_, i) => (
            <span key={i} className={i <= step ? "onboarding-progress-segment active" : "onboarding-progress-segment"} />
          ))}
        </div>
        <div className="onboarding-step" data-step={step}>
          {body}
        </div>
        {error !== null ? (
          <div className="onboarding-error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="onboarding-actions">
          {step > 0 ? (
            <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep((s) => Math.max(0, s - 1))}>
              {translate("onboarding_back")}
            </button>
          ) : null}
          <button type="button" className="btn btn-primary" disabled={busy} onClick={primary}>
            {translate(primaryKey)}
          </button>
        </div>
      </div>
    </div>
  );
}
