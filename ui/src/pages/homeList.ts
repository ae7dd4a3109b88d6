// The home page's figures and list rows: day labels, clock times, the provisional last transcript.
import type { RecentTranscript, UsageStats } from "../core/types";

export const MAX_ITEMS = 10;
export const PROVISIONAL_ID = "last";
export const DEFAULT_HOTKEY = "cmdorctrl+shift+space";

export interface RecentListItem {
  id: string;
  date: string;
  time: string;
  preview: string;
  full: string;
  words: number;
}

/** Locale and time zone of the formatting; both default to the web view's own. */
export interface Formatting {
  locale?: string | undefined;
  timeZone?: string | undefined;
}

export interface DayWords {
  today: string;
  yesterday: string;
}

/** A stored timestamp as an instant; stored texts without a zone are UTC. */
export function parseTimestamp(text: string): Date | null {
  let t = text.trim();
  if (/^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?$/.test(t)) t = `${t.replace(" ", "T")}Z`;
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The calendar date of an instant in the zone, as comparable numbers. */
function calendarDay(d: Date, timeZone: string | undefined): { y: number; m: number; d: number } {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone,
    year: "numeric",
    month: "numeric",
    day: "numeric",
  }).formatToParts(d);
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? "0");
  return { y: get("year"), m: get("month"), d: get("day") };
}

/** Days from `b`'s calendar date to `a`'s (calendar arithmetic, unaffected by clock changes). */
function dayDifference(a: Date, b: Date, timeZone: string | undefined): number {
  const da = calendarDay(a, timeZone);
  const db = calendarDay(b, timeZone);
  return Math.round((Date.UTC(da.y, da.m - 1, da.d) - Date.UTC(db.y, db.m - 1, db.d)) / 86_400_000);
}

export function dayLabel(at: Date, now: Date, words: DayWords, f: Formatting = {}): string {
  const diff = dayDifference(now, at, f.timeZone);
  if (diff === 0) return words.today;
  if (diff === 1) return words.yesterday;
  return at.toLocaleDateString(f.locale, { month: "short", day: "numeric", timeZone: f.timeZone });
}

export function clockTime(at: Date, f: Formatting = {}): string {
  return at.toLocaleTimeString(f.locale, { hour: "2-digit", minute: "2-digit", timeZone: f.timeZone });
}

/** Words of a text: the non-empty pieces between runs of white space. */
export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/u).length;
}

export function toListItem(t: RecentTranscript, now: Date, words: DayWords, f: Formatting = {}): RecentListItem {
  const at = parseTimestamp(t.createdAt);
  return {
    id: t.id,
    date: at ? dayLabel(at, now, words, f) : "",
    time: at ? clockTime(at, f) : "",
    preview: t.text,
    full: t.text,
    words: t.wordCount,
  };
}

/**
 * The rows shown: the received rows, with the last transcript in front while it is neither
 * dismissed nor among them, cut to ten. The provisional row's clock time always reads in "fr-FR".
 */
export function assembleList(
  received: readonly RecentTranscript[],
  lastTranscript: string | null,
  dismissed: string | null,
  now: Date,
  words: DayWords,
  f: Formatting = {},
): RecentListItem[] {
  const items = received.map((t) => toListItem(t, now, words, f));
  if (!lastTranscript || lastTranscript === dismissed || items.some((i) => i.full === lastTranscript)) return items;
  const provisional: RecentListItem = {
    id: PROVISIONAL_ID,
    date: words.today,
    time: now.toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit", hour12: false, timeZone: f.timeZone }),
    preview: lastTranscript,
    full: lastTranscript,
    words: countWords(lastTranscript),
  };
  return [provisional, ...items].slice(0, MAX_ITEMS);
}

export interface HomeFigures {
  totalWords: string;
  wordsPerMinute: string;
  sessions: string;
}

export function homeFigures(stats: UsageStats | null, locale?: string): HomeFigures {
  if (!stats) return { totalWords: "0", wordsPerMinute: "0", sessions: "0" };
  const group = (n: number) => n.toLocaleString(locale);
  const wpm =
    stats.totalDurationMs > 0 && stats.totalWords > 0
      ? group(Math.floor(stats.totalWords / (stats.totalDurationMs / 60000) + 0.5))
      : "0";
  return { totalWords: group(stats.totalWords), wordsPerMinute: wpm, sessions: String(stats.totalSessions) };
}
