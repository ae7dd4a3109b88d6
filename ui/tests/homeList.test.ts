// The home page's rows and figures: day labels and times in a fixed locale and zone, the provisional row, counters.
import { assembleList, countWords, dayLabel, homeFigures, parseTimestamp, toListItem } from "../src/pages/homeList";
import type { RecentTranscript } from "../src/core/types";

const words = { today: "Today", yesterday: "Yesterday" };
const paris = { timeZone: "Europe/Paris" };
// 2026-12-15 09:30 in Paris.
const now = new Date("2026-12-15T08:30:00Z");

function row(id: string, text: string, createdAt = "2026-12-15T07:00:00Z"): RecentTranscript {
  return { id, text, wordCount: countWords(text), durationMs: 1000, createdAt };
}

describe("day labels and times", () => {
  it.each([
    ["2026-12-15T07:00:00Z", "fr-FR", "Today", "08:00"],
    ["2026-12-14T22:50:00Z", "fr-FR", "Yesterday", "23:50"], // 23:50 local, yesterday
    ["2026-12-14T23:10:00Z", "fr-FR", "Today", "00:10"], // just past local midnight
    ["2026-12-12T13:05:00Z", "fr-FR", "12 déc.", "14:05"],
    ["2026-12-12T13:05:00Z", "en-US", "Dec 12", "02:05 PM"],
  ])("%s in %s reads %s at %s", (createdAt, locale, day, time) => {
    const item = toListItem(row("a", "x", createdAt), now, words, { locale, ...paris });
    expect(item.date).toBe(day);
    expect(item.time).toBe(time);
  });

  it("counts days by the calendar across a clock change", () => {
    // Sunday 2026-03-29 is the spring change in Paris; the 28th is still "yesterday" on the 29th.
    const springNow = new Date("2026-03-29T20:00:00Z");
    expect(dayLabel(new Date("2026-03-28T00:30:00Z"), springNow, words, { locale: "en-US", ...paris })).toBe("Yesterday");
  });

  it("reads stored texts without a zone as UTC and refuses garbage", () => {
    expect(parseTimestamp("2026-12-15 07:00:00")?.toISOString()).toBe("2026-12-15T07:00:00.000Z");
    expect(parseTimestamp("not a date")).toBeNull();
    expect(toListItem(row("a", "x", "garbage"), now, words)).toMatchObject({ date: "", time: "" });
  });
});

describe("assembled list", () => {
  const ten = Array.from({ length: 10 }, (_, i) => row(`r${i}`, `text ${i}`));

  it("puts a new last transcript in front, with today, a fr-FR time and its word count", () => {
    const list = assembleList([row("a", "older")], "  fresh   words here ", null, now, words, paris);
    expect(list.map((i) => i.id)).toEqual(["last", "a"]);
    expect(list[0]).toMatchObject({ date: "Today", time: "09:30", words: 3, full: "  fresh   words here " });
  });

  it("keeps ten rows with the provisional one, dropping the oldest received", () => {
    const list = assembleList(ten, "new one", null, now, words, paris);
    expect(list).toHaveLength(10);
    expect(list[0]!.id).toBe("last");
    expect(list.map((i) => i.id)).not.toContain("r9");
  });

  it.each([
    ["no last transcript", null, null],
    ["an empty one", "", null],
    ["a dismissed one", "text 3", "text 3"],
    ["one already saved", "text 3", null],
  ])("shows the received rows unchanged with %s", (_name, last, dismissed) => {
    expect(assembleList(ten, last, dismissed, now, words, paris).map((i) => i.id)).toEqual(ten.map((t) => t.id));
  });

  it("keeps two saved rows of the same text", () => {
    expect(assembleList([row("a", "same"), row("b", "same")], "same", null, now, words).map((i) => i.id)).toEqual(["a", "b"]);
  });
});

describe("figures", () => {
  it.each([
    [null, ["0", "0", "0"]],
    [{ totalWords: 900, totalDurationMs: 0, totalSessions: 3 }, ["900", "0", "3"]],
    [{ totalWords: 0, totalDurationMs: 60000, totalSessions: 1 }, ["0", "0", "1"]],
    [{ totalWords: 1250, totalDurationMs: 600000, totalSessions: 12345 }, ["1,250", "125", "12345"]],
    [{ totalWords: 5, totalDurationMs: 120000, totalSessions: 1 }, ["5", "3", "1"]], // 2.5 rounds up
  ])("%j reads %j", (stats, expected) => {
    const full = stats && { ...stats, recentErrors: [], wordsPerDay: [] };
    const f = homeFigures(full, "en-US");
    expect([f.totalWords, f.wordsPerMinute, f.sessions]).toEqual(expected);
  });
});
