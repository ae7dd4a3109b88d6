// The home page on the mock bridge: empty state, provisional row, deletion, record button, banner, shortcut badge.
import { act } from "@testing-library/react";
import { defaultSettings } from "../mock/bridge";
import type { RecentTranscript } from "../src/core/types";
import { $, $$, click, emit, flush, mountMain, text, type Mounted } from "./pageHarness";
import { deferred } from "./helpers";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const row = (id: string, t: string): RecentTranscript => ({
  id,
  text: t,
  wordCount: t.split(" ").length,
  durationMs: 1000,
  createdAt: new Date().toISOString().slice(0, 19) + "Z",
});
const state = (status: string, lastTranscript: string | null = null, errorMessage: string | null = null) => ({
  status,
  lastTranscript,
  errorMessage,
});
const rowIds = () => $$(".transcript-item").map((r) => r.dataset.itemId);
const answerDialog = async (confirm: boolean) => {
  const buttons = $$(".confirm-dialog button");
  await click(confirm ? buttons[1]! : buttons[0]!);
};

describe("home page", () => {
  it("with no history and no last transcript, shows the French empty state and zero counters", async () => {
    page = await mountMain({ backend: { settings: { ...defaultSettings, appLanguage: "fr" } } });
    expect(text(".transcript-empty")).toBe("Aucune transcription recente.");
    expect($$(".home-stat-value").map((v) => v.textContent)).toEqual(["0", "0", "0"]);
    expect(text(".hotkey-badge")).toBe("Ctrl+Shift+Space");
    expect(page.mock.callsOf("get_recent_transcripts")).toHaveLength(1);
    expect(page.mock.callsOf("get_usage_stats")).toHaveLength(1);
  });

  it("shows a new last transcript at once, then the saved row replaces it", async () => {
    page = await mountMain({ backend: { transcripts: [row("a", "older text")] } });
    const reload = deferred<RecentTranscript[]>();
    page.mock.handle("get_recent_transcripts", () => reload.promise);
    await emit(page.mock, "state-changed", state("idle", "brand new words"));
    expect(rowIds()).toEqual(["last", "a"]);
    expect($$(".transcript-preview")[0]!.textContent).toBe("brand new words");
    expect($$(".transcript-meta")[0]!.textContent).toMatch(/^\d\d:\d\d\/3 words$/);
    expect(page.mock.callsOf("get_usage_stats")).toHaveLength(2);

    await act(async () => reload.resolve([row("b", "brand new words"), row("a", "older text")]));
    await flush();
    expect(rowIds()).toEqual(["b", "a"]);
  });

  it("does not reload for the same last transcript again", async () => {
    page = await mountMain({ backend: { appState: state("idle", "same") } });
    const before = page.mock.callsOf("get_recent_transcripts").length;
    await emit(page.mock, "state-changed", state("recording", "same"));
    await emit(page.mock, "state-changed", state("idle", "same"));
    expect(page.mock.callsOf("get_recent_transcripts")).toHaveLength(before);
  });

  it("shows ten rows plus the provisional one as ten rows", async () => {
    const ten = Array.from({ length: 10 }, (_, i) => row(`r${i}`, `text ${i}`));
    page = await mountMain({ backend: { transcripts: ten, appState: state("idle", "newest") } });
    expect(rowIds()).toEqual(["last", ...ten.slice(0, 9).map((t) => t.id)]);
  });

  it("deleting the row of the last transcript asks first and never brings it back as provisional", async () => {
    page = await mountMain({
      backend: { transcripts: [row("a", "the last one"), row("b", "other")], appState: state("idle", "the last one") },
    });
    await click($('.transcript-item[data-item-id="a"] .transcript-item-main'));
    expect($(".detail-card")).not.toBeNull();

    await click($('.transcript-item[data-item-id="a"] .transcript-delete-btn'));
    expect(text(".confirm-dialog .modal-title")).toBe("Delete this transcription from history?");
    await answerDialog(false);
    expect(page.mock.callsOf("delete_recent_transcript")).toHaveLength(0);
    expect(rowIds()).toEqual(["a", "b"]);

    await click($('.transcript-item[data-item-id="a"] .transcript-delete-btn'));
    await answerDialog(true);
    expect(page.mock.callsOf("delete_recent_transcript").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(rowIds()).toEqual(["b"]);
    expect($(".detail-card")).toBeNull();
    expect($(".dictation-panel")).not.toBeNull();
  });

  it("deleting the provisional row calls no command", async () => {
    page = await mountMain({ backend: { appState: state("idle", "not saved yet") } });
    expect(rowIds()).toEqual(["last"]);
    await click($('.transcript-item[data-item-id="last"] .transcript-delete-btn'));
    await answerDialog(true);
    expect(page.mock.callsOf("delete_recent_transcript")).toHaveLength(0);
    expect(rowIds()).toEqual([]);
  });

  it("a failed deletion leaves row and selection", async () => {
    page = await mountMain({
      backend: { transcripts: [row("a", "keep me")] },
      responses: { delete_recent_transcript: { reject: "Database error: locked" } },
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await click($('.transcript-item[data-item-id="a"] .transcript-item-main'));
    await click($('.transcript-item[data-item-id="a"] .transcript-delete-btn'));
    await answerDialog(true);
    expect(rowIds()).toEqual(["a"]);
    expect($(".transcript-item.active")).not.toBeNull();
  });

  it("a cleared history empties the list at once", async () => {
    page = await mountMain({ backend: { transcripts: [row("a", "x")], appState: state("idle", "x") } });
    await emit(page.mock, "transcript-history-cleared");
    expect(text(".transcript-empty")).toBe("No recent transcriptions.");
  });

  it.each([
    ["idle", "Record", "", false],
    ["done", "Record", "", false],
    ["error", "Record", "", false],
    ["recording", "Stop", "recording", false],
    ["transcribing", "Processing", "transcribing", true],
  ])("the record button in %s reads %s", async (status, label, cls, disabled) => {
    page = await mountMain({ backend: { appState: state(status) } });
    const button = $(".record-btn") as HTMLButtonElement;
    expect(button.textContent).toBe(label);
    expect(button.className.trim()).toBe(`record-btn ${cls}`.trim());
    expect(button.disabled).toBe(disabled);
    expect($(".record-dot")?.classList.contains("pulsing")).toBe(status === "recording" || status === "transcribing");
  });

  it("the record button is busy while its own call is in flight", async () => {
    const call = deferred<null>();
    page = await mountMain({ handlers: { toggle_recording: () => call.promise } });
    await click($(".record-btn"));
    expect(($(".record-btn") as HTMLButtonElement).disabled).toBe(true);
    await click($(".record-btn"));
    expect(page.mock.callsOf("toggle_recording")).toHaveLength(1);
    await act(async () => call.resolve(null));
    await flush();
    expect(($(".record-btn") as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows "microphone_silence" verbatim in the banner while the status is error', async () => {
    page = await mountMain();
    await emit(page.mock, "state-changed", state("error", null, "microphone_silence"));
    expect(text(".home-detail-pane .error-banner")).toBe("microphone_silence");
    await emit(page.mock, "state-changed", state("idle"));
    expect($(".home-detail-pane .error-banner")).toBeNull();
  });

  it("the shortcut badge follows settings-updated without a reload", async () => {
    page = await mountMain();
    await emit(page.mock, "settings-updated", { ...defaultSettings, hotkey: "control+alt+f9" });
    expect(text(".hotkey-badge")).toBe("Ctrl+Alt+F9");
    expect(page.mock.callsOf("get_settings").length).toBeLessThanOrEqual(2);
  });

  it("renders a transcript holding markup as text", async () => {
    page = await mountMain({ backend: { transcripts: [row("a", '<img src=x onerror="alert(1)">')] } });
    expect($(".transcript-preview img")).toBeNull();
    expect(text(".transcript-preview")).toBe('<img src=x onerror="alert(1)">');
  });
});
