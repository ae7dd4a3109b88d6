// Names, counts and seconds shown and proposed by the audio file page.

/** The last component of a path (either separator); the whole path when it ends with a separator. */
export function fileNameOf(path: string): string {
  const unified = path.replace(/\\/g, "/");
  const last = unified.slice(unified.lastIndexOf("/") + 1);
  return last === "" ? path : last;
}

/** The name the save dialog proposes: the chosen file's name with its last extension replaced by ".txt". */
export function proposedSaveName(path: string | null): string {
  if (path === null) return "transcription.txt";
  const name = fileNameOf(path);
  return name.replace(/\.[^.]+$/, "") + ".txt";
}

/** Whitespace-separated words of the text as it stands. */
export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

/** Processing time in whole seconds, halves upward, never below 1. */
export function shownSeconds(durationMs: number): number {
  return Math.max(1, Math.round(durationMs / 1000));
}
