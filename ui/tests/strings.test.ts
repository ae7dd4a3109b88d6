// Both language tables hold the same keys, all named by family, none empty.
import { StringTable } from "../src/core/strings";

const frKeys = Object.keys(StringTable.fr).sort();
const enKeys = Object.keys(StringTable.en).sort();

describe("string table", () => {
  it("holds the same 253 keys in French and English", () => {
    expect(frKeys).toHaveLength(253);
    expect(enKeys).toEqual(frKeys);
  });

  it.each(frKeys)("%s has a text in both languages", (key) => {
    const fr = (StringTable.fr as Record<string, string>)[key];
    const en = (StringTable.en as Record<string, string>)[key];
    expect(typeof fr).toBe("string");
    expect(typeof en).toBe("string");
    expect(fr!.trim()).not.toBe("");
    expect(en!.trim()).not.toBe("");
    expect(key).toMatch(/^[a-z]+_[a-z0-9]+(_[a-z0-9]+)*$/);
    expect(fr).not.toMatch(/<[a-z/]/i);
    expect(en).not.toMatch(/<[a-z/]/i);
  });

  it("has the families of the screens with their sizes", () => {
    const counts: Record<string, number> = {};
    for (const key of frKeys) {
      const family = key === "scratchpad_word" || key === "scratchpad_words" ? "scratchpad" : key.split("_")[0]!;
      counts[family] = (counts[family] ?? 0) + 1;
    }
    expect(counts).toEqual({
      nav: 8,
      status: 5,
      topbar: 2,
      command: 1,
      update: 10,
      home: 15,
      insights: 5,
      dictionary: 20,
      snippets: 23,
      transforms: 14,
      audio: 12,
      settings: 107,
      onboarding: 29,
      scratchpad: 2,
    });
  });

  it("keeps the version placeholder and the one line break where the screens expect them", () => {
    for (const lang of ["fr", "en"] as const) {
      const t = StringTable[lang];
      expect(t.update_available_copy).toContain("{version}");
      expect(t.settings_version).toContain("{version}");
      const placeholders = Object.entries(t).filter(([, v]) => v.includes("{"));
      expect(placeholders.map(([k]) => k).sort()).toEqual(["settings_version", "update_available_copy"]);
      const multiLine = Object.entries(t).filter(([, v]) => v.includes("\n"));
      expect(multiLine.map(([k]) => k)).toEqual(["snippets_aliases_placeholder"]);
    }
    expect(StringTable.fr.nav_settings).toBe("Paramètres");
    expect(StringTable.en.status_transcribing).toBe("Processing");
  });
});
