// The dictionary page's search: a case-blind substring of the phrase or the replacement.
import type { DictionaryEntry } from "../core/types";

export function filterEntries(entries: DictionaryEntry[], search: string): DictionaryEntry[] {
  if (search === "") return entries;
  const needle = search.toLowerCase();
  return entries.filter(
    (e) => e.phrase.toLowerCase().includes(needle) || e.replacement.toLowerCase().includes(needle),
  );
}
