// The first-run wizard: welcome, model choice and download, starting settings, then entry into the app.
import { useEffect, useState } from "react";
import { completeOnboarding, downloadWhisperModel, getWhisperModelOptions, onWhisperModelDownloadProgress } from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import { useWhileShown } from "../core/nativeQuery";
import { useSettings } from "../core/settings";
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
  const { fetchCopy, save } = useSettings();
  const whileShown = useWhileShown();
  const [step, setStep] = useState(0);
  const [settings, setSettings] = useState<Settings | null>(null);
  const [options, setOptions] = useState<WhisperModelOptions | null>(null);
  const [selected, setSelected] = useState<ModelProfile>(state.activeProfile ?? state.recommendedProfile);
  const [progress, setProgress] = useState<ModelDownloadProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const showError = (e: unknown) => setError(rejectionText(e));

  useEffect(() => {
    whileShown(fetchCopy()).then(setSettings, showError);
    whileShown(getWhisperModelOptions()).then((o) => {
      setOptions(o);
      setSelected(o.recommendedProfile);
    }, showError);
  }, [fetchCopy, whileShown]);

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

  /** Runs one step's request while busy; its outcome is applied only while the wizard is shown. */
  const busyWith = <T,>(work: Promise<T>, done: (value: T) => void, failed: (e: unknown) => void = showError) => {
    setBusy(true);
    setError(null);
    whileShown(work)
      .then(done, failed)
      .finally(() => setBusy(false));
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
      busyWith(downloadWhisperModel(selected), (o) => {
        setOptions(o);
        setStep(2);
      });
      return;
    }
    if (step === 2) {
      if (!settings) return;
      busyWith(save(settings), () => setStep(3));
      return;
    }
    busyWith(chainWrite(() => completeOnboarding(selected)), onComplete, (e) => {
      showError(e);
      setStep(1);
    });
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

  let body;
  if (step === 0) body = <WelcomeStep />;
  else if (step === 1)
    body = (
      <ModelStep
        options={options}
        selected={selected}
        busy={busy}
        downloading={downloading}
        progress={progress}
        onSelect={(profile) => {
          setSelected(profile);
          setProgress(null);
        }}
      />
    );
  else if (step === 2) body = <DefaultsStep settings={settings} onEdit={editSettings} />;
  else body = <ReadyStep />;

  return (
    <div className="onboarding-frame" data-tavrin-drag-region="">
      <div className="onboarding-panel" role="dialog" aria-modal="true" aria-labelledby={TITLE_ID} data-tavrin-drag-region="">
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

const TITLE_ID = "onboarding-step-title";

function StepHeader({ kicker, title, intro }: { kicker: StringKey; title: StringKey; intro: StringKey }) {
  const translate = useTranslate();
  return (
    <>
      <div className="section-label onboarding-kicker">{translate(kicker)}</div>
      <h1 className="onboarding-title" id={TITLE_ID}>
        {translate(title)}
      </h1>
      <p className="onboarding-intro">{translate(intro)}</p>
    </>
  );
}

/** One card of a step that only tells: a title over its text, or a single line. */
type StepCard = { title?: StringKey; text: StringKey };

/** A step that only tells the user something: its header, then its cards. */
function CardsStep({
  header,
  listClassName,
  cardClassName,
  cards,
}: {
  header: { kicker: StringKey; title: StringKey; intro: StringKey };
  listClassName: string;
  cardClassName: string;
  cards: readonly StepCard[];
}) {
  const translate = useTranslate();
  return (
    <>
      <StepHeader {...header} />
      <div className={listClassName}>
        {cards.map(({ title, text }) => (
          <div key={text} className={cardClassName}>
            {title !== undefined ? (
              <>
                <div className="onboarding-card-title">{translate(title)}</div>
                <div className="onboarding-card-text">{translate(text)}</div>
              </>
            ) : (
              translate(text)
            )}
          </div>
        ))}
      </div>
    </>
  );
}

function WelcomeStep() {
  return (
    <CardsStep
      header={{ kicker: "onboarding_welcome", title: "onboarding_title", intro: "onboarding_intro" }}
      listClassName="onboarding-grid onboarding-grid--three"
      cardClassName="onboarding-card"
      cards={[
        { title: "onboarding_benefit1_title", text: "onboarding_benefit1_text" },
        { title: "onboarding_benefit2_title", text: "onboarding_benefit2_text" },
        { title: "onboarding_benefit3_title", text: "onboarding_benefit3_text" },
      ]}
    />
  );
}

function ModelStep({
  options,
  selected,
  busy,
  downloading,
  progress,
  onSelect,
}: {
  options: WhisperModelOptions | null;
  selected: ModelProfile;
  busy: boolean;
  downloading: boolean;
  progress: ModelDownloadProgress | null;
  onSelect: (profile: ModelProfile) => void;
}) {
  const translate = useTranslate();
  const shownPercent = progress?.percent ?? null;
  return (
    <>
      <StepHeader kicker="onboarding_model_label" title="onboarding_model_title" intro="onboarding_model_intro" />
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
              onClick={() => onSelect(profile)}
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
}

function DefaultsStep({ settings, onEdit }: { settings: Settings | null; onEdit: (change: Partial<Settings>) => void }) {
  const translate = useTranslate();
  return (
    <>
      <StepHeader kicker="onboarding_defaults_label" title="onboarding_defaults_title" intro="onboarding_defaults_intro" />
      <div className="onboarding-grid onboarding-grid--two">
        <div className="onboarding-setting onboarding-setting--wide">
          <span className="onboarding-setting-label">{translate("onboarding_default_hotkey")}</span>
          <HotkeyRecorder
            className="hotkey-recorder--wide"
            value={settings?.hotkey ?? FALLBACK_HOTKEY}
            onChange={(hotkey) => onEdit({ hotkey })}
          />
        </div>
        <label className="onboarding-setting">
          <span className="onboarding-setting-label">{translate("onboarding_default_language")}</span>
          <select
            className="form-select compact onboarding-select"
            value={settings?.language ?? "fr"}
            onChange={(e) => onEdit({ language: e.target.value })}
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
            onChange={(e) => onEdit({ insertionMode: e.target.value as Settings["insertionMode"] })}
          >
            <option value="direct">{translate("settings_insertion_direct")}</option>
            <option value="clipboard_only">{translate("settings_insertion_clipboard")}</option>
          </select>
        </label>
      </div>
    </>
  );
}

function ReadyStep() {
  return (
    <CardsStep
      header={{ kicker: "onboarding_ready_label", title: "onboarding_ready_title", intro: "onboarding_ready_intro" }}
      listClassName="onboarding-quickstart"
      cardClassName="onboarding-card onboarding-quickstart-line"
      cards={[
        { text: "onboarding_quickstart_record" },
        { text: "onboarding_quickstart_correct" },
        { text: "onboarding_quickstart_transform" },
      ]}
    />
  );
}
