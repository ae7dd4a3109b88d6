// The overlay window in Chromium: looks, right click, menu geometry and the resize order, navigation to main, theme.
import type { Page } from "playwright-core";
import { openWindow, pageErrors, useApp } from "./harness";

const app = useApp();

const setStatus = (page: Page, status: string) =>
  page.evaluate((s) => window.__tavrinMock!.emit("state-changed", { status: s, lastTranscript: null, errorMessage: null }), status);

const styleOf = (page: Page, selector: string, props: string[]) =>
  page.$eval(
    selector,
    (el, names) => {
      const cs = getComputedStyle(el);
      return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n)]));
    },
    props,
  );

describe("overlay pill", () => {
  it("shows each status's look with its animation and label", async () => {
    const page = await openWindow(app.context, { label: "overlay" });
    const cases = [
      ["idle", "Tavrin", "rgb(16, 185, 129)", "none", "rgba(34, 197, 94, 0.85)"],
      ["recording", "Recording", "rgb(239, 68, 68)", "overlayWave", "rgba(239, 68, 68, 0.36)"],
      ["transcribing", "Processing", "rgb(245, 158, 11)", "overlayThinking", "rgba(245, 158, 11, 0.36)"],
      ["done", "Tavrin", "rgb(16, 185, 129)", "none", "rgba(34, 197, 94, 0.85)"],
      ["error", "Tavrin", "rgb(16, 185, 129)", "none", "rgba(34, 197, 94, 0.85)"],
    ];
    for (const [status, label, colour, animation, ring] of cases) {
      await setStatus(page, status!);
      // The colours change over 0.16 s: wait for the end of the transitions.
      await page.waitForFunction(
        ([c, r]) =>
          getComputedStyle(document.querySelector(".overlay-logo")!).color === c &&
          getComputedStyle(document.querySelector(".overlay-ring")!).borderTopColor === r,
        [colour!, ring!] as const,
      );
      expect(await page.getAttribute(".overlay-pill", "aria-label")).toBe(label);
      expect((await styleOf(page, ".overlay-logo", ["color"])).color).toBe(colour);
      expect((await styleOf(page, ".overlay-ring", ["border-top-color"]))["border-top-color"]).toBe(ring);
      expect((await styleOf(page, ".overlay-logo-bar--1", ["animation-name"]))["animation-name"]).toBe(animation);
    }
    await setStatus(page, "recording");
    const wave = await page.$$eval(".overlay-logo-bar", (bars) =>
      bars.map((b) => [getComputedStyle(b).animationDuration, getComputedStyle(b).animationDelay]),
    );
    expect(wave).toEqual([
      ["0.82s", "0s"],
      ["0.82s", "0.09s"],
      ["0.82s", "0.18s"],
      ["0.82s", "0.09s"],
      ["0.82s", "0s"],
    ]);
    await setStatus(page, "transcribing");
    const thinking = await page.$$eval(".overlay-logo-bar", (bars) =>
      bars.map((b) => [getComputedStyle(b).animationDuration, getComputedStyle(b).animationDelay]),
    );
    expect(thinking.map((t) => t.join(" "))).toEqual(["1.05s 0s", "1.05s 0.12s", "1.05s 0.24s", "1.05s 0.12s", "1.05s 0s"]);
    expect(pageErrors(page)).toEqual([]);
  });

  it("cancels the system menu on every right click while the pill's own menu opens, never in the small window", async () => {
    const page = await openWindow(app.context, { label: "overlay" });
    await page.evaluate(() => {
      const w = window as Window & { __seen?: boolean[]; __drawnSmall?: boolean };
      w.__seen = [];
      // Registered after the page's own guard, so it sees what the guard left of each event.
      window.addEventListener("contextmenu", (e) => w.__seen!.push(e.defaultPrevented), { capture: true });
      new MutationObserver(() => {
        if (document.querySelector(".overlay-menu") && window.innerHeight < 320) w.__drawnSmall = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click(".overlay-root", { button: "right", position: { x: 5, y: 50 }, force: true });
    expect(await page.$(".overlay-menu")).toBeNull();
    for (let round = 0; round < 3; round++) {
      await page.click(".overlay-pill", { button: "right" });
      await page.waitForSelector(".overlay-menu");
      expect(page.viewportSize()).toEqual({ width: 220, height: 320 });
      await page.click(".overlay-pill", { button: "right" });
      await page.waitForSelector(".overlay-menu", { state: "detached" });
      await page.waitForFunction(() => window.innerHeight === 52);
    }
    const seen = await page.evaluate(() => (window as Window & { __seen?: boolean[] }).__seen);
    expect(seen).toEqual([true, true, true, true, true, true, true]);
    expect(await page.evaluate(() => (window as Window & { __drawnSmall?: boolean }).__drawnSmall)).toBeUndefined();
  });

  it("lays the pill and the menu out inside the window, the menu ending at 300 px", async () => {
    const page = await openWindow(app.context, { label: "overlay" });
    await page.click(".overlay-pill", { button: "right" });
    await page.waitForSelector(".overlay-menu");
    const box = async (sel: string) => (await page.$(sel))!.boundingBox();
    const pill = (await box(".overlay-pill"))!;
    const menu = (await box(".overlay-menu"))!;
    expect([pill.x, pill.y, pill.width, pill.height]).toEqual([84, 4, 52, 44]);
    expect([menu.y, menu.y + menu.height]).toEqual([52, 300]);
    expect(menu.x + menu.width / 2).toBe(110);
    const items = await page.$$eval(".overlay-menu-item", (els) => els.map((e) => e.getBoundingClientRect().height));
    expect(items).toEqual([36, 36, 36, 36, 36, 36]);
  });

  it("keeps every surface but the pill and menu transparent, in both themes", async () => {
    for (const scheme of ["light", "dark"] as const) {
      const page = await openWindow(app.context, { label: "overlay", colorScheme: scheme });
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(scheme === "dark");
      for (const sel of ["html", "body", "#root", ".overlay-root"]) {
        expect((await styleOf(page, sel, ["background-color"]))["background-color"]).toBe("rgba(0, 0, 0, 0)");
      }
      const pillBg = (await styleOf(page, ".overlay-pill", ["background-color"]))["background-color"];
      expect(pillBg).toBe(scheme === "dark" ? "rgba(28, 28, 28, 0.75)" : "rgba(255, 255, 255, 0.72)");
      await page.close();
    }
  });
});

describe("overlay and main window together", () => {
  it("brings up main and sends navigate-to to main only, at least 80 ms after the focus", async () => {
    const main = await openWindow(app.context, { label: "main" });
    const overlay = await openWindow(app.context, { label: "overlay" });
    await overlay.click(".overlay-pill", { button: "right" });
    await overlay.locator(".overlay-menu-item").nth(2).click();
    await main.waitForFunction(() => window.__tavrinMock!.delivered.some((e) => e.event === "navigate-to"));
    const received = await main.evaluate(() => window.__tavrinMock!.delivered.filter((e) => e.event === "navigate-to"));
    expect(received.map((e) => e.payload)).toEqual(["/dictionary"]);
    const calls = await overlay.evaluate(() => window.__tavrinMock!.calls.map((c) => ({ cmd: c.cmd, at: c.at })));
    const focus = calls.find((c) => c.cmd === "plugin:window|set_focus")!;
    const emit = calls.find((c) => c.cmd === "plugin:event|emit_to")!;
    expect(emit.at - focus.at).toBeGreaterThanOrEqual(80);
    expect(await overlay.evaluate(() => window.__tavrinMock!.delivered.filter((e) => e.event === "navigate-to"))).toEqual([]);
    expect(await overlay.$(".overlay-menu")).toBeNull();
    expect(overlay.viewportSize()?.height).toBe(52);
  });

  it("takes the theme saved in the other window without reloading, and follows the system when it is removed", async () => {
    const main = await openWindow(app.context, { label: "main" });
    const overlay = await openWindow(app.context, { label: "overlay" });
    const overlayDark = () => overlay.evaluate(() => document.documentElement.classList.contains("dark"));
    await overlay.evaluate(() => ((window as Window & { __marker?: number }).__marker = 1));
    await main.evaluate(() => localStorage.setItem("tavrin-theme", "dark"));
    await overlay.waitForFunction(() => document.documentElement.classList.contains("dark"));
    await main.evaluate(() => localStorage.setItem("tavrin-theme", "light"));
    await overlay.waitForFunction(() => !document.documentElement.classList.contains("dark"));
    // Media-query changes reach the page with its next rendering, which a background tab never does.
    await overlay.bringToFront();
    const rendered = () => overlay.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await overlay.emulateMedia({ colorScheme: "dark" });
    await rendered();
    expect(await overlayDark()).toBe(false);
    await main.evaluate(() => localStorage.removeItem("tavrin-theme"));
    await overlay.waitForFunction(() => document.documentElement.classList.contains("dark"));
    await overlay.emulateMedia({ colorScheme: "light" });
    await rendered();
    await overlay.waitForFunction(() => !document.documentElement.classList.contains("dark"));
    expect(await overlay.evaluate(() => (window as Window & { __marker?: number }).__marker)).toBe(1);
  });
});
