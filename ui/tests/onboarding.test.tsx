// The onboarding wizard on the mock bridge: model choice and live download, defaults, completion and its failure.
import { act, fireEvent } from "@testing-library/react";
import { defaultSettings, type MockControl } from "../mock/bridge";
import type { WhisperModelOptions } from "../src/core/types";
import { barWidth, roundedPercent } from "../src/onboarding/OnboardingWizard";
import { $, $$, click, emit, flush, mountMain, text, type Mounted } from "./pageHarness";
import { deferred } from "./helpers";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const primary = () => $(".onboarding-actions .btn-primary") as HTMLButtonElement;
const back = () => $(".onboarding-actions .btn-ghost") as HTMLButtonElement | null;
const step = () => Number($(".onboarding-step")?.dataset.step);
const model = (p: string) => $(`.onboarding-model[data-profile="${p}"]`) as HTMLButtonElement;

function options(recommended: "small" | "medium" | "large", installed: string[]): WhisperModelOptions {
  return {
    activeProfile: "small",
    recommendedProfile: recommended,
    recommendationReason: "",
    options: (["small", "medium", "large"] as const).map((profile) => ({
      profile,
      filename: `${profile}.bin`,
      available: installed.includes(profile),
      recommended: profile === recommended,
      note: "",
      status: installed.includes(profile) ? "installed" : "missing",
    })),
  };
}

async function openWizard(extra: Parameters<typeof mountMain>[0] = {}): Promise<MockControl> {
  page = await mountMain({ ...extra, backend: { onboardingCompleted: false, ...(extra.backend ?? {}) } });
  return page.mock;
}

const progress = (profile: string, percent: number | null) => ({
  profile,
  downloadedBytes: 0,
  totalBytes: percent === null ? null : 100,
  percent,
  status: percent === null ? "starting" : "downloading",
  errorMessage: null,
});

describe("onboarding wizard", () => {
  it("preselects an installed recommended model and goes on without a download", async () => {
    await openWizard({ handlers: { get_whisper_model_options: () => options("medium", ["medium"]) } });
    expect(back()).toBeNull();
    await click(primary());
    expect(step()).toBe(1);
    expect(model("medium").classList.contains("active")).toBe(true);
    expect(model("medium").textContent).toContain("Installed");
    expect(model("small").textContent).toContain("Download");
    expect(primary().textContent).toBe("Continue");
    await click(primary());
    expect(step()).toBe(2);
    expect(page!.mock.callsOf("download_whisper_model")).toHaveLength(0);
  });

  it("replaces an early choice by the recommended profile when the options arrive", async () => {
    const answer = deferred<WhisperModelOptions>();
    await openWizard({ handlers: { get_whisper_model_options: () => answer.promise } });
    await click(primary());
    await click(model("large"));
    expect(model("large").classList.contains("active")).toBe(true);
    await act(async () => answer.resolve(options("medium", [])));
    await flush();
    expect(model("medium").classList.contains("active")).toBe(true);
  });

  it("downloads with live progress for the selected profile only, everything disabled meanwhile", async () => {
    const download = deferred<WhisperModelOptions>();
    const mock = await openWizard({
      handlers: {
        get_whisper_model_options: () => options("medium", []),
        download_whisper_model: () => download.promise,
      },
    });
    await click(primary());
    expect(primary().textContent).toBe("Download and continue");
    await click(primary());
    expect(mock.callsOf("download_whisper_model").map((c) => c.args)).toEqual([{ profile: "medium" }]);
    expect(primary().textContent).toBe("Downloading");
    expect([primary(), back()!, ...$$(".onboarding-model")].every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(text(".onboarding-download-percent")).toBe("Checking...");
    expect($(".onboarding-download-fill")?.style.width).toBe("10%");

    await emit(mock, "whisper-model-download-progress", progress("medium", 37.5));
    expect(text(".onboarding-download-percent")).toBe("38%");
    expect($(".onboarding-download-fill")?.style.width).toBe("37.5%");
    await emit(mock, "whisper-model-download-progress", progress("large", 90));
    expect(text(".onboarding-download-percent")).toBe("38%");

    await act(async () => download.resolve(options("medium", ["medium"])));
    await flush();
    expect(step()).toBe(2);
    await click(back());
    expect(model("medium").textContent).toContain("Installed");
    expect(primary().textContent).toBe("Continue");
  });

  it("a failed download stays on the model step with the text, ready for a retry", async () => {
    await openWizard({
      handlers: { get_whisper_model_options: () => options("small", []) },
      responses: { download_whisper_model: { reject: "Model download failed with HTTP 503" } },
    });
    await click(primary());
    await click(primary());
    expect(step()).toBe(1);
    expect(text(".onboarding-error")).toBe("Model download failed with HTTP 503");
    expect(primary().textContent).toBe("Download and continue");
    expect(primary().disabled).toBe(false);
  });

  it("Back keeps the edited defaults, and the save sends the whole copy once, even unchanged", async () => {
    const mock = await openWizard();
    await click(primary());
    await click(primary());
    expect(step()).toBe(2);
    const [language, insertion] = $$(".onboarding-select") as HTMLSelectElement[];
    expect(language!.value).toBe("fr");
    await act(async () => {
      fireEvent.change(language!, { target: { value: "de" } });
      fireEvent.change(insertion!, { target: { value: "clipboard_only" } });
    });
    await click(back());
    await click(primary());
    expect(($$(".onboarding-select")[0] as HTMLSelectElement).value).toBe("de");
    await click(primary());
    expect(step()).toBe(3);
    expect(mock.callsOf("update_settings").map((c) => c.args.settings)).toEqual([
      { ...defaultSettings, language: "de", insertionMode: "clipboard_only" },
    ]);
    await click(back());
    expect(($$(".onboarding-select")[1] as HTMLSelectElement).value).toBe("clipboard_only");
  });

  it("a failed save stays on the defaults step with the copy as edited", async () => {
    await openWizard({ responses: { update_settings: { reject: "Hotkey error: cannot register" } } });
    await click(primary());
    await click(primary());
    await act(async () => {
      fireEvent.change($$(".onboarding-select")[0]!, { target: { value: "it" } });
    });
    await click(primary());
    expect(step()).toBe(2);
    expect(text(".onboarding-error")).toBe("Hotkey error: cannot register");
    expect(($$(".onboarding-select")[0] as HTMLSelectElement).value).toBe("it");
  });

  it("without settings the defaults show fallbacks, ignore changes and do not save", async () => {
    const mock = await openWizard({ responses: { get_settings: { reject: "no settings" } } });
    expect(text(".onboarding-error")).toBe("no settings");
    await click(primary());
    await click(primary());
    const language = $$(".onboarding-select")[0] as HTMLSelectElement;
    await act(async () => {
      fireEvent.change(language, { target: { value: "ja" } });
    });
    expect(language.value).toBe("fr");
    expect(Array.from($(".hotkey-recorder")!.querySelectorAll("kbd")).map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "Space"]);
    await click(primary());
    expect(step()).toBe(2);
    expect(mock.callsOf("update_settings")).toHaveLength(0);
  });

  it("a failed completion returns to the model step with the native text", async () => {
    const mock = await openWizard({ responses: { complete_onboarding: { reject: "Transcription model is not installed yet." } } });
    for (let i = 0; i < 4; i++) await click(primary());
    expect(step()).toBe(1);
    expect(text(".onboarding-error")).toBe("Transcription model is not installed yet.");
    expect(primary().textContent).toBe("Continue");
    expect(mock.callsOf("complete_onboarding").map((c) => c.args)).toEqual([{ profile: "small" }]);
    expect($(".app-shell")).toBeNull();
  });

  it("reads Saving… while the defaults are being saved", async () => {
    const save = deferred<null>();
    const mock = await openWizard({ handlers: { update_settings: () => save.promise } });
    await click(primary());
    await click(primary());
    await click(primary());
    expect(primary().textContent).toBe("Saving…");
    expect(mock.callsOf("complete_onboarding")).toHaveLength(0);
    await act(async () => save.resolve(null));
    await flush();
    expect(step()).toBe(3);
  });

  it("shows percentages whole with halves up, and a bar within its track", () => {
    expect([0, 37.5, 37.4, 99.5, 100].map(roundedPercent)).toEqual([0, 38, 37, 100, 100]);
    expect([null, 0, 37.5, 140, -3].map(barWidth)).toEqual(["10%", "0%", "37.5%", "100%", "0%"]);
  });
});
