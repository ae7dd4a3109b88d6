// The dictionary, snippets, transforms, audio file and insights pages on the stand-in bridge.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { AudioPage } from "../src/pages/AudioPage";
import { DictionaryPage } from "../src/pages/DictionaryPage";
import { InsightsPage } from "../src/pages/InsightsPage";
import { SnippetsPage, SNIPPET_NOT_FOUND } from "../src/pages/SnippetsPage";
import { TransformsPage } from "../src/pages/TransformsPage";
import { LanguageProvider } from "../src/core/language";
import { ConfirmProvider } from "../src/shell/ConfirmDialog";
import { defaultSettings, defaultTransforms, installMockBridge, type MockControl, type MockOptions } from "../mock/bridge";
import type { DictionaryEntry, Snippet, Transforms } from "../src/core/types";
import { deferred } from "./helpers";

let mock: MockControl;

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

async function mount(page: ReactElement, options: MockOptions = {}) {
  mock = installMockBridge(options);
  const view = render(<ConfirmProvider>{page}</ConfirmProvider>);
  await flush();
  return view;
}

const click = async (el: Element) => {
  await act(async () => {
    fireEvent.click(el);
  });
  await flush();
};
const type = async (el: Element, value: string) => {
  await act(async () => {
    fireEvent.change(el, { target: { value } });
  });
};
const banner = () => document.querySelector(".modal .error-banner, .audio-panel .error-banner")?.textContent ?? null;

afterEach(() => {
  mock?.uninstall();
  vi.useRealTimers();
});

describe("dictionary page", () => {
  const entry = (id: string, phrase: string, replacement: string, caseSensitive = false): DictionaryEntry => ({
    id,
    phrase,
    replacement,
    caseSensitive,
  });
  const phraseField = () => screen.getByPlaceholderText("e.g. jey es on");
  const replacementField = () => screen.getByPlaceholderText("e.g. JSON");

  it.each([
    ["", "", "Term cannot be empty."],
    ["   ", "JSON", "Term cannot be empty."],
    ["jey es on", "  ", "Replacement cannot be empty."],
  ])("refuses phrase %j and replacement %j with %s, sending nothing", async (phrase, replacement, message) => {
    await mount(<DictionaryPage />);
    await click(screen.getByText("Add word"));
    await type(phraseField(), phrase);
    await type(replacementField(), replacement);
    await click(screen.getByText("Save"));
    expect(banner()).toBe(message);
    expect(mock.callsOf("upsert_dictionary_entry")).toHaveLength(0);
  });

  it("sends the texts untrimmed with a fresh id, closes and reloads; a new entry is listed first", async () => {
    await mount(<DictionaryPage />, { backend: { dictionary: [entry("old", "gitlab", "GitLab")] } });
    await click(screen.getByText("Add word"));
    expect(document.activeElement).toBe(phraseField());
    await type(phraseField(), " jey es on ");
    await type(replacementField(), "JSON ");
    await click(screen.getByText("Case sensitive"));
    await click(screen.getByText("Save"));
    const sent = mock.callsOf("upsert_dictionary_entry")[0]!.args.entry as DictionaryEntry;
    expect(sent).toEqual({ id: sent.id, phrase: " jey es on ", replacement: "JSON ", caseSensitive: true });
    expect(sent.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(document.querySelector(".modal")).toBeNull();
    expect(mock.callsOf("get_dictionary_entries")).toHaveLength(2);
    const rows = Array.from(document.querySelectorAll(".word-row"));
    expect(rows.map((r) => r.querySelector(".word-phrase")!.textContent)).toEqual([" jey es on ", "gitlab"]);
    expect(rows[0]!.querySelector(".word-badge")?.textContent).toBe("Aa");
    expect(rows[1]!.querySelector(".word-badge")).toBeNull();
  });

  it("a failed save keeps the editor; the retry sends the same id", async () => {
    let n = 0;
    await mount(<DictionaryPage />, {
      handlers: {
        upsert_dictionary_entry: (a, c) => {
          if (n++ === 0) throw "Database error: database is locked";
          c.backend.dictionary = [a.entry as DictionaryEntry, ...c.backend.dictionary];
          return null;
        },
      },
    });
    await click(screen.getByText("Add word"));
    await type(phraseField(), "tavrine");
    await type(replacementField(), "Tavrin");
    await click(screen.getByText("Save"));
    expect(banner()).toBe("Database error: database is locked");
    expect((phraseField() as HTMLInputElement).value).toBe("tavrine");
    await click(screen.getByText("Save"));
    const ids = mock.callsOf("upsert_dictionary_entry").map((c) => (c.args.entry as DictionaryEntry).id);
    expect(ids).toHaveLength(2);
    expect(ids[1]).toBe(ids[0]);
    expect(document.querySelectorAll(".word-row")).toHaveLength(1);
  });

  it("searches case-blind in phrase and replacement; empty and no-result states", async () => {
    await mount(<DictionaryPage />);
    expect(screen.getByText("No entries yet. Add your first word correction.")).toBeTruthy();
    await type(screen.getByPlaceholderText("Search words..."), "zz");
    expect(screen.getByText("No entries yet. Add your first word correction.")).toBeTruthy();
    mock.backend.dictionary = [entry("1", "jey es on", "JSON"), entry("2", "tavrine", "Tavrin")];
    mock.uninstall();
    const view = await mount(<DictionaryPage />, { backend: { dictionary: mock.backend.dictionary } });
    const search = view.container.querySelector(".dictionary-search")!;
    await type(search, "json");
    expect(Array.from(view.container.querySelectorAll(".word-phrase")).map((e) => e.textContent)).toEqual(["jey es on"]);
    await type(search, "nothing");
    expect(view.container.textContent).toContain("No results.");
  });

  it("edit keeps the id and the place; a backdrop click closes an editor holding an error", async () => {
    await mount(<DictionaryPage />, { backend: { dictionary: [entry("a", "one", "1"), entry("b", "two", "2")] } });
    await click(screen.getAllByTitle("Edit")[1]!);
    expect((phraseField() as HTMLInputElement).value).toBe("two");
    await type(replacementField(), "");
    await click(screen.getByText("Save"));
    expect(banner()).toBe("Replacement cannot be empty.");
    const backdrop = screen.getByTestId("modal-backdrop");
    await act(async () => {
      fireEvent.mouseDown(backdrop);
      fireEvent.click(backdrop);
    });
    expect(document.querySelector(".modal")).toBeNull();
    await click(screen.getAllByTitle("Edit")[1]!);
    expect(banner()).toBeNull();
    await type(replacementField(), "deux");
    await click(screen.getByText("Save"));
    expect(mock.callsOf("upsert_dictionary_entry")[0]!.args.entry).toEqual({
      id: "b",
      phrase: "two",
      replacement: "deux",
      caseSensitive: false,
    });
    expect(Array.from(document.querySelectorAll(".word-replacement")).map((e) => e.textContent)).toEqual(["1", "deux"]);
  });

  it("deletes only after the confirming answer", async () => {
    await mount(<DictionaryPage />, { backend: { dictionary: [entry("a", "one", "1")] } });
    await click(screen.getByTitle("Delete"));
    expect(screen.getByText("Delete this entry?")).toBeTruthy();
    expect(mock.callsOf("delete_dictionary_entry")).toHaveLength(0);
    await click(screen.getByText("Cancel"));
    expect(mock.callsOf("delete_dictionary_entry")).toHaveLength(0);
    await click(screen.getByTitle("Delete"));
    await click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    expect(mock.callsOf("delete_dictionary_entry").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(document.querySelectorAll(".word-row")).toHaveLength(0);
  });
});

describe("snippets page", () => {
  const snippet = (id: string, cue: string, aliases: string[], content: string): Snippet => ({ id, cue, aliases, content });
  const cueField = () => screen.getByPlaceholderText("e.g. my email");
  const aliasField = () => document.getElementById("snippet-aliases") as HTMLTextAreaElement;
  const contentField = () => document.getElementById("snippet-content") as HTMLTextAreaElement;

  it("saves trimmed cue and content with parsed aliases, and closes once the list holds the id", async () => {
    await mount(<SnippetsPage />);
    await click(screen.getByText("Add snippet"));
    await type(cueField(), "  /mon email ");
    await type(aliasField(), "Adresse Mail\r\nadresse mail\n\n/MON EMAIL\npro, ,perso");
    await type(contentField(), "\n\nana@example.org\n  line two\n\n");
    await click(screen.getByText("Save"));
    const sent = mock.callsOf("upsert_snippet")[0]!.args.snippet as Snippet;
    expect(sent).toEqual({
      id: sent.id,
      cue: "/mon email",
      aliases: ["Adresse Mail", "pro", "perso"],
      content: "ana@example.org\n  line two",
    });
    expect(document.querySelector(".modal")).toBeNull();
    expect(screen.getByText("//mon email")).toBeTruthy();
    expect(screen.getByText("Adresse Mail / pro / perso")).toBeTruthy();
  });

  it("a save whose id is missing from the reloaded list stays open with the check's text", async () => {
    await mount(<SnippetsPage />, { handlers: { upsert_snippet: () => null } });
    await click(screen.getByText("Add snippet"));
    await type(cueField(), "sig");
    await type(contentField(), "Best");
    await click(screen.getByText("Save"));
    expect(banner()).toBe(SNIPPET_NOT_FOUND);
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ["  ", "x", "Cue cannot be empty."],
    ["", "", "Cue cannot be empty."],
    ["cue", " \n ", "Content cannot be empty."],
  ])("refuses cue %j with content %j", async (cue, content, message) => {
    await mount(<SnippetsPage />);
    await click(screen.getByText("Add snippet"));
    await type(cueField(), cue);
    await type(contentField(), content);
    await click(screen.getByText("Save"));
    expect(banner()).toBe(message);
    expect(mock.callsOf("upsert_snippet")).toHaveLength(0);
  });

  it("a slow save's outcome does not reach an editor reopened meanwhile", async () => {
    const write = deferred<null>();
    await mount(<SnippetsPage />, { handlers: { upsert_snippet: () => write.promise } });
    await click(screen.getByText("Add snippet"));
    await type(cueField(), "first");
    await type(contentField(), "one");
    await click(screen.getByText("Save"));
    expect(screen.getByText("Saving...")).toBeTruthy();
    await click(screen.getByText("Cancel"));
    await click(screen.getByText("Add snippet"));
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
    await type(cueField(), "second, typing");
    await act(async () => write.reject("Database error: disk full"));
    await flush();
    expect(document.querySelector(".modal")).not.toBeNull();
    expect(banner()).toBeNull();
    expect((cueField() as HTMLInputElement).value).toBe("second, typing");
  });

  it("expands one item at a time; the buttons do not toggle it; the editor shows aliases by line", async () => {
    await mount(<SnippetsPage />, {
      backend: { snippets: [snippet("a", "sig", ["signature", "sign off"], "Best,\nAna"), snippet("b", "addr", [], "1 Main St")] },
    });
    const headers = () => Array.from(document.querySelectorAll(".snippet-header"));
    await click(headers()[0]!);
    expect(document.querySelector(".snippet-item.open pre")?.textContent).toBe("Best,\nAna");
    await click(headers()[1]!);
    expect(document.querySelectorAll(".snippet-item.open")).toHaveLength(1);
    expect(document.querySelector(".snippet-item.open pre")?.textContent).toBe("1 Main St");
    await click(headers()[1]!);
    expect(document.querySelectorAll(".snippet-item.open")).toHaveLength(0);
    await click(screen.getAllByTitle("Edit")[0]!);
    expect(document.querySelectorAll(".snippet-item.open")).toHaveLength(0);
    expect(aliasField().value).toBe("signature\nsign off");
    await click(screen.getByText("Cancel"));
    await click(screen.getAllByTitle("Edit")[1]!);
    expect(aliasField().value).toBe("");
  });

  it("deletes after confirming and reloads", async () => {
    await mount(<SnippetsPage />, { backend: { snippets: [snippet("a", "sig", [], "Best")] } });
    await click(screen.getByTitle("Delete"));
    await click(screen.getByText("Cancel"));
    expect(mock.callsOf("delete_snippet")).toHaveLength(0);
    await click(screen.getByTitle("Delete"));
    await click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    expect(mock.callsOf("delete_snippet").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(screen.getByText("No snippets yet. Add a keyword and its expansion.")).toBeTruthy();
  });
});

describe("transforms page", () => {
  const switches = () => Array.from(document.querySelectorAll<HTMLInputElement>(".transform-row input"));
  const status = () => document.querySelector(".transforms-status")?.textContent ?? null;
  const sent = () => mock.callsOf("update_transforms").map((c) => c.args.transforms as Transforms);

  it("shows loading, then the stored record", async () => {
    const answer = deferred<Transforms>();
    await mount(<TransformsPage />, { handlers: { get_transforms: () => answer.promise } });
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(switches()).toHaveLength(0);
    await act(async () => answer.resolve({ ...defaultTransforms }));
    expect(switches().map((s) => s.checked)).toEqual([false, true, true, false, false]);
  });

  it("two quick changes add up; the second call waits for the first and carries both", async () => {
    const first = deferred<null>();
    let n = 0;
    await mount(<TransformsPage />, { handlers: { update_transforms: () => (n++ === 0 ? first.promise : null) } });
    await click(switches()[0]!);
    await click(switches()[4]!);
    expect(sent()).toEqual([{ ...defaultTransforms, removeFiller: true }]);
    await act(async () => first.resolve(null));
    await flush();
    expect(sent()).toEqual([
      { ...defaultTransforms, removeFiller: true },
      { ...defaultTransforms, removeFiller: true, formatNumbers: true },
    ]);
  });

  it("a double toggle sends the change and then the record back as it was", async () => {
    const first = deferred<null>();
    let n = 0;
    await mount(<TransformsPage />, { handlers: { update_transforms: () => (n++ === 0 ? first.promise : null) } });
    await click(switches()[1]!);
    await click(switches()[1]!);
    await act(async () => first.resolve(null));
    await flush();
    expect(sent()).toEqual([{ ...defaultTransforms, autoPunctuation: false }, defaultTransforms]);
  });

  it("saved, then idle after 1800 ms; a failure keeps the switch and the error", async () => {
    vi.useFakeTimers();
    mock = installMockBridge({});
    render(<TransformsPage />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    await act(async () => fireEvent.click(switches()[3]!));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(status()).toBe("Saved");
    await act(async () => vi.advanceTimersByTimeAsync(1799));
    expect(status()).toBe("Saved");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(status()).toBeNull();

    mock.respond("update_transforms", { reject: "Database error: readonly" });
    await act(async () => fireEvent.click(switches()[3]!));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(status()).toBe("Error saving");
    expect(switches()[3]!.checked).toBe(false);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(status()).toBe("Error saving");
  });
});

describe("audio file page", () => {
  const transcribeButton = () => document.querySelector(".audio-actions .btn-primary") as HTMLButtonElement;
  const area = () => document.querySelector("textarea") as HTMLTextAreaElement;
  const chips = () => Array.from(document.querySelectorAll(".audio-chip")).map((c) => c.textContent);

  it("offers the audio filter, shows the name and proposes the text file name", async () => {
    await mount(<AudioPage />, {
      backend: { dialogPath: "C:\\Records\\meeting.final.mp3" },
      handlers: { transcribe_audio_file: () => ({ text: "hello there world", wordCount: 3, durationMs: 1500 }) },
    });
    expect(transcribeButton().disabled).toBe(true);
    expect(chips()).toEqual(["0 word"]);
    await click(screen.getByText("Choose file"));
    expect(mock.callsOf("plugin:dialog|open")[0]!.args).toEqual({
      options: {
        multiple: false,
        directory: false,
        filters: [{ name: "Audio files", extensions: ["wav", "mp3", "m4a", "aac", "flac", "ogg", "opus"] }],
      },
    });
    expect(screen.getByTestId("audio-file-name").textContent).toBe("meeting.final.mp3");
    await click(transcribeButton());
    expect(mock.callsOf("transcribe_audio_file")[0]!.args).toEqual({ audioPath: "C:\\Records\\meeting.final.mp3" });
    expect(area().value).toBe("hello there world");
    expect(chips()).toEqual(["3 words", "2s"]);
    await type(area(), "  edited text ");
    expect(chips()).toEqual(["2 words", "2s"]);
    await click(screen.getByText("Download .txt"));
    expect(mock.callsOf("save_text_file")[0]!.args).toEqual({ defaultFilename: "meeting.final.txt", text: "  edited text " });
    expect(document.querySelector(".save-indicator--saved")?.textContent).toBe("Saved");
  });

  it("a cancelled file dialog changes nothing; a cancelled save shows nothing", async () => {
    await mount(<AudioPage />, {
      backend: { dialogPath: "/rec/a.wav" },
      handlers: { transcribe_audio_file: () => ({ text: "kept", wordCount: 1, durationMs: 400 }) },
      responses: { save_text_file: { reject: "save_cancelled" } },
    });
    await click(screen.getByText("Choose file"));
    await click(transcribeButton());
    mock.backend.dialogPath = null;
    await click(screen.getByText("Choose file"));
    expect(screen.getByTestId("audio-file-name").textContent).toBe("a.wav");
    expect(area().value).toBe("kept");
    expect(chips()).toEqual(["1 word", "1s"]);
    await click(screen.getByText("Download .txt"));
    expect(document.querySelector(".save-indicator")).toBeNull();
  });

  it("shows a refusal verbatim and keeps the earlier text under it", async () => {
    let n = 0;
    await mount(<AudioPage />, {
      backend: { dialogPath: "/rec/a.wav" },
      handlers: {
        transcribe_audio_file: () => {
          if (n++ === 0) return { text: "first result", wordCount: 2, durationMs: 2499 };
          throw "Tavrin is already recording or transcribing";
        },
      },
    });
    await click(screen.getByText("Choose file"));
    await click(transcribeButton());
    await click(transcribeButton());
    expect(banner()).toBe("Tavrin is already recording or transcribing");
    expect(area().value).toBe("first result");
    expect(chips()).toEqual(["2 words", "2s"]);
  });

  it("while transcribing: buttons and text area disabled, old text in view", async () => {
    const answer = deferred<unknown>();
    await mount(<AudioPage />, { backend: { dialogPath: "/rec/a.wav" }, handlers: { transcribe_audio_file: () => answer.promise } });
    await click(screen.getByText("Choose file"));
    await type(area(), "typed before");
    await click(transcribeButton());
    expect(transcribeButton().textContent).toBe("Transcribing...");
    expect(transcribeButton().disabled).toBe(true);
    expect((screen.getByText("Choose file") as HTMLButtonElement).disabled).toBe(true);
    expect(area().disabled).toBe(true);
    expect(area().value).toBe("typed before");
    await act(async () => answer.resolve({ text: "new", wordCount: 1, durationMs: 0 }));
    expect(area().value).toBe("new");
    expect(chips()).toEqual(["1 word", "1s"]);
  });

  it("without a file the typed text saves as transcription.txt; a blank text cannot be saved", async () => {
    await mount(<AudioPage />);
    const download = () => screen.getByText("Download .txt") as HTMLButtonElement;
    await type(area(), "   ");
    expect(download().disabled).toBe(true);
    await type(area(), "note");
    await click(download());
    expect(mock.callsOf("save_text_file")[0]!.args).toEqual({ defaultFilename: "transcription.txt", text: "note" });
  });

  it("a failed save shows the error indicator until the next save", async () => {
    await mount(<AudioPage />, { responses: { save_text_file: { reject: "Permission denied (os error 13)" } } });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await type(area(), "note");
    await click(screen.getByText("Download .txt"));
    expect(document.querySelector(".save-indicator--error")?.textContent).toBe("Error saving");
    expect(error).toHaveBeenCalled();
  });
});

describe("insights page", () => {
  const stats = (wordsPerDay: { date: string; words: number }[], totalWords = 220, totalDurationMs = 3600000) => ({
    totalSessions: 3,
    totalWords,
    totalDurationMs,
    recentErrors: [],
    wordsPerDay,
  });

  it("bars share the busiest day; labels drop the year; tooltips give the words", async () => {
    await mount(<InsightsPage />, {
      backend: {
        stats: stats([
          { date: "2025-01-05", words: 120 },
          { date: "2025-01-06", words: 60 },
          { date: "2025-01-07", words: 40 },
          { date: "2025-01-09", words: 0 },
        ]),
      },
    });
    const bars = Array.from(document.querySelectorAll<HTMLElement>(".bar-fill"));
    expect(bars.map((b) => b.style.height)).toEqual(["100%", "50%", "33%", "0%"]);
    expect(bars[0]!.title).toBe("120 Words");
    expect(Array.from(document.querySelectorAll(".bar-label")).map((l) => l.textContent)).toEqual([
      "01-05",
      "01-06",
      "01-07",
      "01-09",
    ]);
    expect(screen.getByTestId("insight-duration").textContent).toBe("1h 0m");
    expect(screen.getByTestId("insight-wpm").textContent).toBe("4");
  });

  it("an empty week shows Chargement… in French; zero time reads 0m with 0 words per minute", async () => {
    await mount(
      <LanguageProvider>
        <InsightsPage />
      </LanguageProvider>,
      { backend: { settings: { ...defaultSettings, appLanguage: "fr" }, stats: stats([], 12, 0) } },
    );
    expect(document.querySelector(".chart-card")?.textContent).toContain("Chargement…");
    expect(document.querySelectorAll(".bar-fill")).toHaveLength(0);
    expect(screen.getByTestId("insight-duration").textContent).toBe("0m");
    expect(screen.getByTestId("insight-wpm").textContent).toBe("0");
  });

  it("a failed load keeps the loading line and shows no error", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await mount(<InsightsPage />, { responses: { get_usage_stats: { reject: "Database error: x" } } });
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(error).toHaveBeenCalled();
  });
});
