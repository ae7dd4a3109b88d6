// Reading the snippet editor's trigger field into the list of aliases that is saved.

const lower = (s: string) => s.toLocaleLowerCase();

/**
 * One alias per line or per comma, trimmed; blank pieces, the cue itself and repeats (ignoring
 * letter case) are dropped; the first spelling of each alias is kept.
 */
export function parseAliases(aliasText: string, cue: string): string[] {
  const cueKey = lower(cue.trim());
  const seen = new Set<string>();
  const aliases: string[] = [];
  for (const raw of aliasText.split(/[\n,]/)) {
    const piece = raw.trim();
    if (piece === "") continue;
    const key = lower(piece);
    if (key === cueKey || seen.has(key)) continue;
    seen.add(key);
    aliases.push(piece);
  }
  return aliases;
}
