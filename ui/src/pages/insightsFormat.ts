// Figures of the insights page: grouped numbers, words per minute, total time, bar heights, day labels.

export function groupedNumber(n: number, locale?: string): string {
  return new Intl.NumberFormat(locale).format(n);
}

/** Words per minute over the whole duration; 0 when either figure is 0. Halves go up. */
export function wordsPerMinute(totalWords: number, totalDurationMs: number): number {
  if (totalDurationMs === 0 || totalWords === 0) return 0;
  return Math.round(totalWords / (totalDurationMs / 60000));
}

/** "1h 30m", or "45m" under an hour. */
export function durationText(totalDurationMs: number): string {
  const minutes = Math.floor(totalDurationMs / 60000);
  const hours = Math.floor(minutes / 60);
  return hours > 0 ? `${hours}h ${minutes - 60 * hours}m` : `${minutes}m`;
}

/** Each day's bar as a whole percentage of the busiest day. */
export function barHeights(words: number[]): number[] {
  const reference = Math.max(1, ...words);
  return words.map((w) => Math.round((w / reference) * 100));
}

/** "2025-01-07" is labelled "01-07". */
export function dayLabel(date: string): string {
  return date.slice(5);
}
