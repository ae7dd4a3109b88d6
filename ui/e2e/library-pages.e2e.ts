// The library pages in Chromium on the stand-in bridge: layout rules, the editors' keyboard and pointer handling.
import type { Page } from "playwright-core";
import { defaultSettings } from "../mock/bridge";
import { openWindow, pageErrors, useApp } from "./harness";

const app = useApp();

const calls = (page: Page, cmd: string) =>
  page.evaluate((c) => window.__tavrinMock!.callsOf(c).map((call) => call.args), cmd);

describe("insights page", () => {
  const stats = {
    totalSessions: 4,
    totalWords: 12345,
    totalDurationMs: 5400000,
    recentErrors: [],
    wordsPerDay: [
      { date: "2025-01-05", words: 120 },
      { date: "2025-01-06", words: 60 },
      { date: "2025-01-07", words: 0 },
    ],
  };

  it("draws bars as shares of the chart height with a 4 px floor, and one card column when narrow", async () => {
    const page = await openWindow(app.context, { label: "main", route: "/insights", backend: { stats } });
    await page.waitForSelector(".bar-fill");
    const heights = await page.$$eval(".bar-fill", (bars) => bars.map((b) => b.getBoundingClientRect().height));
    const column = await page.$eval(".bar-col", (c) => c.getBoundingClientRect().height);
    const track = await page.$eval(".bar-track", (c) => c.getBoundingClientRect().height);
    expect(column).toBe(140);
    expect(heights[0]).toBeCloseTo(track, 0);
    expect(heights[1]).toBeCloseTo(track / 2, 0);
    expect(heights[2]).toBe(4);
    const widths = await page.$$eval(".bar-col", (cols) => cols.map((c) => Math.round(c.getBoundingClientRect().width)));
    expect(new Set(widths).size).toBe(1);
    const cardLefts = async () =>
      page.$$eval(".insight-card", (cards) => cards.map((c) => Math.round(c.getBoundingClientRect().left)));
    expect(new Set(await cardLefts()).size).toBe(3);
    await page.setViewportSize({ width: 760, height: 620 });
    expect(new Set(await cardLefts()).size).toBe(1);
    expect(await page.textContent(".insight-value")).toMatch(/^12.345$/);
    expect(pageErrors(page)).toEqual([]);
  });
});

describe("dictionary editor", () => {
  it("Enter does not save, Escape does not close, a press inside then release on the backdrop keeps it open", async () => {
    const page = await openWindow(app.context, { label: "main", route: "/dictionary" });
    await page.click("text=Add word");
    await page.keyboard.type("jey es on");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    expect(await page.isVisible(".modal")).toBe(true);
    expect(await calls(page, "upsert_dictionary_entry")).toEqual([]);

    const field = await page.$("#dictionary-phrase");
    const box = (await field!.boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(3, 3);
    await page.mouse.up();
    expect(await page.isVisible(".modal")).toBe(true);

    await page.mouse.click(3, 3);
    expect(await page.isVisible(".modal")).toBe(false);
    expect(pageErrors(page)).toEqual([]);
  });

  it("saves an entry typed from the keyboard and lists it with the case mark", async () => {
    const page = await openWindow(app.context, { label: "main", route: "/dictionary" });
    await page.click("text=Add word");
    await page.keyboard.type("tavrine ");
    await page.click("#dictionary-replacement");
    await page.keyboard.type("Tavrin");
    await page.click("text=Case sensitive");
    await page.click(".modal >> text=Save");
    await page.waitForSelector(".word-row");
    expect(await page.textContent(".word-row .word-phrase")).toBe("tavrine ");
    expect(await page.textContent(".word-row .word-badge")).toBe("Aa");
    const [sent] = (await calls(page, "upsert_dictionary_entry")) as { entry: Record<string, unknown> }[];
    expect(sent!.entry).toMatchObject({ phrase: "tavrine ", replacement: "Tavrin", caseSensitive: true });
  });
});

describe("snippets page", () => {
  it("keeps the content's line breaks in the expanded body and wraps long lines", async () => {
    const content = `Line one\n\n  indented ${"long ".repeat(60)}`;
    const page = await openWindow(app.context, {
      label: "main",
      route: "/snippets",
      backend: { snippets: [{ id: "a", cue: "sig", aliases: ["signature"], content }] },
    });
    await page.click(".snippet-header");
    const body = await page.$eval(".snippet-content", (el) => ({
      text: el.textContent,
      whiteSpace: getComputedStyle(el).whiteSpace,
      overflow: el.scrollWidth <= el.clientWidth,
      font: getComputedStyle(el).fontFamily === getComputedStyle(document.body).fontFamily,
    }));
    expect(body).toEqual({ text: content, whiteSpace: "pre-wrap", overflow: true, font: true });
  });
});

describe("audio file page", () => {
  it("is wider than the other pages and breaks a long file name", async () => {
    const long = `/recordings/${"x".repeat(300)}.wav`;
    const page = await openWindow(app.context, { label: "main", route: "/audio", backend: { dialogPath: long } });
    await page.setViewportSize({ width: 1400, height: 800 });
    await page.click("text=Choose file");
    await page.waitForFunction(() => document.querySelector(".audio-file-name")?.textContent?.endsWith(".wav"));
    const width = await page.$eval(".audio-page", (el) => el.getBoundingClientRect().width);
    expect(width).toBe(840);
    const fits = await page.$eval(".audio-file-name", (el) => el.scrollWidth <= el.clientWidth);
    expect(fits).toBe(true);
  });
});

describe("settings dialog", () => {
  async function openSettings(options: Parameters<typeof openWindow>[1]) {
    const page = await openWindow(app.context, options);
    await page.click('.rail-bottom [aria-label="Settings"]');
    await page.waitForSelector(".settings-modal .settings-footer");
    return page;
  }
  const saves = (page: Page) =>
    page.evaluate(() => window.__tavrinMock!.callsOf("update_settings").map((c) => (c.args.settings as { maxRecordingSecs: number }).maxRecordingSecs));

  it("the seconds field's arrows stop at 5 and 300 while typed values go out unclamped", async () => {
    const page = await openSettings({
      label: "main",
      route: "/",
      backend: { settings: { ...defaultSettings, maxRecordingSecs: 6 } },
    });
    await page.click('.settings-tab[data-tab="system"]');
    const field = page.locator('input[type="number"]');
    await field.focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await field.inputValue()).toBe("5");
    await field.fill("299");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await field.inputValue()).toBe("300");
    await field.fill("");
    await page.keyboard.type("7.5");
    expect(await field.inputValue()).toBe("7.5");
    await page.waitForFunction(() => window.__tavrinMock!.callsOf("update_settings").length > 0);
    expect((await saves(page)).at(-1)).toBe(7.5);
    await field.fill("500");
    await page.waitForFunction(
      () => (window.__tavrinMock!.callsOf("update_settings").at(-1)?.args.settings as { maxRecordingSecs: number }).maxRecordingSecs === 500,
    );
  });

  it("Escape in the shortcut recorder cancels without closing; Escape elsewhere closes and keeps the change", async () => {
    const page = await openSettings({ label: "main", route: "/dictionary" });
    await page.click(".hotkey-recorder");
    await page.keyboard.press("Escape");
    expect(await page.isVisible(".settings-modal")).toBe(true);
    await page.click('.segmented-option:has-text("Toggle")');
    await page.keyboard.press("Escape");
    await page.waitForSelector(".settings-modal", { state: "detached" });
    await page.waitForFunction(() => window.__tavrinMock!.callsOf("update_settings").length === 1);
    const mode = await page.evaluate(
      () => (window.__tavrinMock!.callsOf("update_settings")[0]!.args.settings as { hotkeyMode: string }).hotkeyMode,
    );
    expect(mode).toBe("toggle");
    expect(await page.isVisible(".dictionary-page")).toBe(true);
    expect(pageErrors(page)).toEqual([]);
  });
});
