// Pure rules of the library pages: file names, counts, insights figures, alias parsing, search, save ordering.
import { fileNameOf, proposedSaveName, shownSeconds, wordCount } from "../src/pages/audioNames";
import { filterEntries } from "../src/pages/dictionaryFilter";
import { barHeights, dayLabel, durationText, wordsPerMinute } from "../src/pages/insightsFormat";
import { parseAliases } from "../src/pages/snippetAliases";
import { createLatestChain } from "../src/core/saveChain";
import { deferred } from "./helpers";

describe("audio file names", () => {
  it.each([
    ["C:\\Records\\meeting.final.mp3", "meeting.final.mp3", "meeting.final.txt"],
    ["/home/u/notes.", "notes.", "notes..txt"],
    ["/home/u/.wav", ".wav", ".txt"],
    ["/home/u/README", "README", "README.txt"],
    ["C:/mixed\\dir/a.b.c.ogg", "a.b.c.ogg", "a.b.c.txt"],
    ["/tmp/folder/", "/tmp/folder/", "/tmp/folder/.txt"],
  ])("%s shows %s and proposes %s", (path, name, save) => {
    expect(fileNameOf(path)).toBe(name);
    expect(proposedSaveName(path)).toBe(save);
  });

  it("proposes transcription.txt without a chosen file", () => {
    expect(proposedSaveName(null)).toBe("transcription.txt");
  });

  it.each([
    ["", 0],
    ["   \n\t ", 0],
    ["one", 1],
    ["  two  words ", 2],
    ["a\nb\tc  d", 4],
  ])("word count of %j is %i", (text, n) => expect(wordCount(text)).toBe(n));

  it.each([
    [400, 1],
    [1500, 2],
    [2499, 2],
    [0, 1],
    [2500, 3],
  ])("%i ms shows %i s", (ms, s) => expect(shownSeconds(ms)).toBe(s));
});

describe("insights figures", () => {
  it("bars are shares of the busiest day", () => {
    expect(barHeights([120, 60, 40])).toEqual([100, 50, 33]);
    expect(barHeights([0])).toEqual([0]);
    expect(barHeights([3, 2])).toEqual([100, 67]);
  });

  it.each([
    [3600000, "1h 0m"],
    [0, "0m"],
    [59999, "0m"],
    [90.5 * 60000, "1h 30m"],
    [25 * 3600000, "25h 0m"],
  ])("%i ms reads %s", (ms, text) => expect(durationText(ms)).toBe(text));

  it("words per minute, 0 when either total is 0, halves up", () => {
    expect(wordsPerMinute(0, 60000)).toBe(0);
    expect(wordsPerMinute(100, 0)).toBe(0);
    expect(wordsPerMinute(150, 60000)).toBe(150);
    expect(wordsPerMinute(5, 120000)).toBe(3);
  });

  it("labels a day without its year", () => expect(dayLabel("2025-01-07")).toBe("01-07"));
});

describe("snippet aliases", () => {
  it.each<[string, string, string, string[]]>([
    ["case variants keep the first spelling", "Mail Pro\nmail pro\nMAIL PRO", "cue", ["Mail Pro"]],
    ["the cue itself is dropped", " My Email \nwork", "my email", ["work"]],
    ["blank lines and lines of spaces", "\n  \nfirst\n\n", "cue", ["first"]],
    ["empty pieces between commas", "a,,b, ,c", "cue", ["a", "b", "c"]],
    ["CRLF line ends", "one\r\ntwo\r\n", "cue", ["one", "two"]],
    ["commas and lines both separate", "x, y\nz", "cue", ["x", "y", "z"]],
    ["nothing typed", "", "cue", []],
  ])("%s", (_name, text, cue, aliases) => expect(parseAliases(text, cue)).toEqual(aliases));
});

describe("dictionary search", () => {
  const entries = [
    { id: "1", phrase: "jey es on", replacement: "JSON", caseSensitive: true },
    { id: "2", phrase: "tavrin", replacement: "Tavrin", caseSensitive: false },
    { id: "3", phrase: "gitlab", replacement: "GitLab", caseSensitive: false },
  ];
  it.each([
    ["", ["1", "2", "3"]],
    ["json", ["1"]],
    ["GIT", ["3"]],
    [" ", ["1"]],
    ["avr", ["2"]],
    ["zzz", []],
  ])("%j keeps %j", (search, ids) => expect(filterEntries(entries, search).map((e) => e.id)).toEqual(ids));
});

describe("latest-copy save chain", () => {
  it("sends one call at a time, collapsing waiting copies into the newest", async () => {
    const answers: ReturnType<typeof deferred<null>>[] = [];
    const sent: number[] = [];
    const chain = createLatestChain<number>((v) => {
      sent.push(v);
      const d = deferred<null>();
      answers.push(d);
      return d.promise;
    });
    const outcomes: string[] = [];
    const track = (v: number) =>
      chain.send(v).then(
        () => outcomes.push(`ok${v}`),
        (e) => outcomes.push(`fail${v}:${String(e)}`),
      );
    const all = [track(1), track(2), track(3)];
    expect(sent).toEqual([1]);
    answers[0]!.reject("boom");
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([1, 3]);
    answers[1]!.resolve(null);
    await Promise.all(all);
    expect(outcomes).toEqual(["fail1:boom", "ok2", "ok3"]);
    expect(chain.busy()).toBe(false);
  });

  it("a call that throws at once is a failure and the chain goes on", async () => {
    let first = true;
    const chain = createLatestChain<number>(() => {
      if (first) {
        first = false;
        throw "sync";
      }
      return Promise.resolve(null);
    });
    await expect(chain.send(1)).rejects.toBe("sync");
    await expect(chain.send(2)).resolves.toBeNull();
  });
});
