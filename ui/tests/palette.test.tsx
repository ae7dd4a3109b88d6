// The command palette: its entries, the query table in both languages, Enter, closing and relabelling.
import { act, fireEvent } from "@testing-library/react";
import { lookup } from "../src/core/language";
import { filterEntries, paletteEntries } from "../src/shell/paletteEntries";
import { $, $$, click, flush, key, mountMain, type Mounted } from "./pageHarness";

const entriesIn = (language: "fr" | "en") => paletteEntries((k) => lookup(language, k));
const ids = (language: "fr" | "en", query: string) => filterEntries(entriesIn(language), query).map((e) => e.id);
const SETTINGS_SIX = ["settings", "settings-dictation", "settings-audio", "settings-interface", "settings-system", "settings-privacy"];
const PAGES = ["/", "/insights", "/dictionary", "/snippets", "/transforms", "/audio"];

describe("palette entries", () => {
  it("holds the six pages, the settings entry and the five tabs, in order", () => {
    const entries = entriesIn("en");
    expect(entries.map((e) => e.id)).toEqual([...PAGES, ...SETTINGS_SIX]);
    const audioTab = entries.find((e) => e.id === "settings-audio")!;
    expect(audioTab.label).toBe("Settings - Audio");
    expect(audioTab.keywords).toEqual(["settings", "parametres", "audio", "audio", "audio", "microphone", "mic"]);
    expect(entries[0]!.keywords).toEqual(["/", "home"]);
  });

  it.each([
    ["en", "mic", ["settings-audio"]],
    ["en", "audio", ["/audio", "settings-audio"]],
    ["en", "  HOME  ", ["/"]],
    ["fr", "  HOME  ", ["/"]],
    ["fr", "paramètres", SETTINGS_SIX],
    ["en", "paramètres", []],
    ["fr", "parametres", SETTINGS_SIX],
    ["en", "parametres", SETTINGS_SIX],
    ["en", "/", PAGES],
    ["en", "", [...PAGES, ...SETTINGS_SIX]],
    ["en", "home /", ["/"]],
  ] as const)("in %s, %j leaves %j", (language, query, expected) => {
    expect(ids(language, query)).toEqual(expected);
  });
});

describe("palette dialog", () => {
  let page: Mounted | null = null;
  afterEach(() => {
    page?.unmount();
    page = null;
  });
  const field = () => $(".command-search input") as HTMLInputElement;
  const type = async (value: string) => {
    await act(async () => {
      fireEvent.change(field(), { target: { value } });
    });
  };

  it("focuses the field on opening; Enter runs the first entry and clears the text", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      page = await mountMain();
      await click($(".command-trigger"));
      await act(async () => {
        vi.runAllTimers();
      });
      expect(document.activeElement).toBe(field());
    } finally {
      vi.useRealTimers();
    }
    await type("mic");
    expect($$(".command-item").map((b) => b.dataset.entryId)).toEqual(["settings-audio"]);
    const enter = await key({ key: "Enter" }, field());
    expect(enter.defaultPrevented).toBe(true);
    expect($(".command-palette")).toBeNull();
    expect($(".settings-modal")?.dataset.settingsTab).toBe("audio");
    await key({ key: "Escape" });
    await key({ key: "k", ctrlKey: true });
    expect(field().value).toBe("");
  });

  it("Enter with nothing passing does nothing and stays open", async () => {
    page = await mountMain();
    await key({ key: "k", ctrlKey: true });
    await type("zzz");
    expect($(".command-empty")?.textContent).toBe("No results.");
    const enter = await key({ key: "Enter" }, field());
    expect(enter.defaultPrevented).toBe(false);
    expect($(".command-palette")).not.toBeNull();
  });

  it("a click on an entry navigates; a press on the backdrop closes, one inside does not", async () => {
    page = await mountMain();
    await key({ key: "k", ctrlKey: true });
    await click($('.command-item[data-entry-id="/transforms"]'));
    expect(window.location.hash).toBe("#/transforms");
    expect($(".command-palette")).toBeNull();

    await key({ key: "k", ctrlKey: true });
    await type("x");
    await act(async () => {
      fireEvent.mouseDown($(".command-palette")!);
    });
    expect($(".command-palette")).not.toBeNull();
    await act(async () => {
      fireEvent.mouseDown($(".command-overlay")!);
    });
    expect($(".command-palette")).toBeNull();
    await key({ key: "k", ctrlKey: true });
    expect(field().value).toBe("");
    await click($('.command-search button[aria-label="Close"]'));
    expect($(".command-palette")).toBeNull();
  });

  it("relabels its entries at once when the interface language changes", async () => {
    page = await mountMain();
    await key({ key: "k", ctrlKey: true });
    expect($('.command-item[data-entry-id="settings"]')?.textContent).toBe("Settings");
    await act(async () => {
      page!.mock.emit("settings-updated", { ...page!.mock.backend.settings, appLanguage: "fr" });
    });
    await flush();
    expect($('.command-item[data-entry-id="settings"]')?.textContent).toBe("Paramètres");
    expect($('.command-item[data-entry-id="settings-system"]')?.textContent).toBe("Paramètres - Système");
  });
});
