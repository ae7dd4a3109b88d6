// The main window in Chromium on the stand-in bridge: wizard to shell, keyboard, palette, layout, recorder keys.
import type { Page } from "playwright-core";
import { openWindow, pageErrors, sendLargeModelProgress, useApp } from "./harness";

const app = useApp();

const columns = (page: Page, selector: string) =>
  page.$eval(selector, (el) => getComputedStyle(el).gridTemplateColumns.split(" ").length);

/** Makes the page see another `navigator.platform` before its script runs. */
async function withPlatform(platform: string) {
  await app.context.addInitScript((p) => {
    Object.defineProperty(Navigator.prototype, "platform", { get: () => p, configurable: true });
  }, platform);
}

describe("first start", () => {
  it("goes through the wizard with a live download and lands on the home page", async () => {
    const page = await openWindow(app.context, { label: "main", backend: { onboardingCompleted: false } });
    await page.waitForSelector(".onboarding-frame");
    expect(await page.$(".rail")).toBeNull();
    // The download answers only when the test says so, and sends progress meanwhile.
    await page.evaluate(() => {
      const mock = window.__tavrinMock!;
      mock.handle("download_whisper_model", (args, ctx) => {
        const w = window as unknown as { finishDownload?: () => void };
        return new Promise((resolve) => {
          w.finishDownload = () => {
            ctx.backend.settings = { ...ctx.backend.settings, whisperModelProfile: args.profile as "small" };
            resolve({
              activeProfile: "small",
              recommendedProfile: "small",
              recommendationReason: "",
              options: ["small", "medium", "large"].map((profile) => ({
                profile,
                filename: `${profile}.bin`,
                available: profile === args.profile || profile === "small",
                recommended: profile === "small",
                note: "",
                status: "installed",
              })),
            });
          };
        });
      });
    });
    await page.click(".onboarding-actions .btn-primary");
    await page.click('.onboarding-model[data-profile="large"]');
    await page.click(".onboarding-actions .btn-primary");
    await page.waitForSelector(".onboarding-download");
    expect(await page.textContent(".onboarding-download-percent")).toBe("Checking...");
    const fill = () => page.$eval(".onboarding-download-fill", (el) => (el as HTMLElement).getBoundingClientRect().width);
    const track = await page.$eval(".onboarding-download-bar", (el) => el.getBoundingClientRect().width);
    expect(Math.round(await fill())).toBe(Math.round(track * 0.1));
    await sendLargeModelProgress(page);
    await page.waitForFunction(() => document.querySelector(".onboarding-download-percent")?.textContent === "38%");
    await page.evaluate(() => (window as unknown as { finishDownload: () => void }).finishDownload());
    await page.waitForSelector('.onboarding-step[data-step="2"]');
    await page.click(".onboarding-actions .btn-primary");
    await page.waitForSelector('.onboarding-step[data-step="3"]');
    await page.click(".onboarding-actions .btn-primary");
    await page.waitForSelector(".app-shell .home-page");
    expect(await page.evaluate(() => window.__tavrinMock!.callsOf("complete_onboarding").map((c) => c.args))).toEqual([
      { profile: "large" },
    ]);
    expect(await page.evaluate(() => window.__tavrinMock!.callsOf("plugin:updater|check").length)).toBe(1);
    expect(pageErrors(page)).toEqual([]);
  });

  it("stacks the wizard's grids in one column at 760 px and below", async () => {
    const page = await openWindow(app.context, { label: "main", backend: { onboardingCompleted: false } });
    await page.waitForSelector(".onboarding-grid");
    for (const [width, expected] of [
      [900, 3],
      [761, 3],
      [760, 1],
    ] as const) {
      await page.setViewportSize({ width, height: 620 });
      expect(await columns(page, ".onboarding-grid")).toBe(expected);
    }
    expect(await page.$eval(".onboarding-title", (el) => getComputedStyle(el).fontSize)).toBe("24px");
  });
});

describe("shell", () => {
  it("toggles the palette with Ctrl+K and keeps the text through Escape", async () => {
    const page = await openWindow(app.context, { label: "main" });
    await page.waitForSelector(".app-shell");
    await page.keyboard.press("Control+k");
    await page.waitForSelector(".command-search input:focus");
    await page.keyboard.type("mic");
    expect(await page.$$eval(".command-item", (els) => els.map((e) => e.getAttribute("data-entry-id")))).toEqual([
      "settings-audio",
    ]);
    await page.keyboard.press("Escape");
    expect(await page.$(".command-palette")).toBeNull();
    await page.keyboard.press("Control+K");
    await page.waitForSelector(".command-search input:focus");
    expect(await page.inputValue(".command-search input")).toBe("mic");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Control+k");
    expect(await page.inputValue(".command-search input")).toBe("");
  });

  it("hides the palette trigger at 760 px and keeps brand and status", async () => {
    const page = await openWindow(app.context, { label: "main" });
    await page.waitForSelector(".topbar");
    expect(await page.isVisible(".command-trigger")).toBe(true);
    await page.setViewportSize({ width: 760, height: 620 });
    expect(await page.isVisible(".command-trigger")).toBe(false);
    expect(await page.isVisible(".brand-title")).toBe(true);
    expect(await page.isVisible(".status-pill")).toBe(true);
    expect(await columns(page, ".topbar")).toBe(2);
    expect(await page.$eval(".home-page", (el) => getComputedStyle(el).flexDirection)).toBe("column");
  });

  it("colours the status pill and the record button by status", async () => {
    const page = await openWindow(app.context, { label: "main" });
    await page.waitForSelector(".record-btn");
    const looks = async () => ({
      pill: await page.$eval(".status-pill", (el) => getComputedStyle(el).color),
      button: await page.$eval(".record-btn", (el) => getComputedStyle(el).backgroundColor),
    });
    expect(await looks()).toEqual({ pill: "rgb(143, 143, 143)", button: "rgb(16, 185, 129)" });
    await page.evaluate(() =>
      window.__tavrinMock!.emit("state-changed", { status: "recording", lastTranscript: null, errorMessage: null }),
    );
    await page.waitForSelector(".record-btn.recording");
    expect(await looks()).toEqual({ pill: "rgb(239, 68, 68)", button: "rgb(239, 68, 68)" });
    await page.evaluate(() =>
      window.__tavrinMock!.emit("state-changed", { status: "error", lastTranscript: null, errorMessage: "x" }),
    );
    await page.waitForSelector(".status-pill.status-error");
    expect(await looks()).toEqual({ pill: "rgb(220, 38, 38)", button: "rgb(16, 185, 129)" });
  });

  it("asks before deleting a transcript, over the page, and Escape only answers no", async () => {
    const page = await openWindow(app.context, {
      label: "main",
      backend: {
        transcripts: [{ id: "a", text: "hello there", wordCount: 2, durationMs: 900, createdAt: "2026-01-02T10:00:00Z" }],
      },
    });
    await page.waitForSelector('.transcript-item[data-item-id="a"]');
    await page.hover('.transcript-item[data-item-id="a"]');
    await page.click('.transcript-item[data-item-id="a"] .transcript-delete-btn');
    await page.waitForSelector(".confirm-dialog");
    const z = await page.$eval(".confirm-overlay", (el) => getComputedStyle(el).zIndex);
    expect(z).toBe("220");
    await page.keyboard.press("Escape");
    expect(await page.$(".confirm-dialog")).toBeNull();
    expect(await page.$('.transcript-item[data-item-id="a"]')).not.toBeNull();
    await page.click('.transcript-item[data-item-id="a"] .transcript-delete-btn');
    await page.click(".confirm-dialog .btn-danger");
    await page.waitForSelector(".transcript-empty");
  });
});

describe("shortcut recorder keys", () => {
  for (const [platform, expected] of [
    ["Win32", ["Ctrl", "Shift"]],
    ["Linux x86_64", ["Ctrl", "Shift", "Space"]],
  ] as const) {
    it(`records Ctrl, Shift, Space on ${platform}`, async () => {
      await withPlatform(platform);
      const page = await openWindow(app.context, { label: "main", backend: { onboardingCompleted: false } });
      await page.click(".onboarding-actions .btn-primary");
      await page.click(".onboarding-actions .btn-primary");
      await page.waitForSelector(".hotkey-recorder");
      await page.click(".hotkey-recorder");
      await page.waitForSelector(".hotkey-recorder.recording");
      await page.keyboard.down("Control");
      await page.keyboard.down("Shift");
      await page.keyboard.press("Space");
      await page.keyboard.up("Shift");
      await page.keyboard.up("Control");
      await page.waitForSelector(".hotkey-recorder:not(.recording)");
      expect(await page.$$eval(".hotkey-recorder kbd", (els) => els.map((e) => e.textContent))).toEqual(expected);
      await page.click(".onboarding-actions .btn-primary");
      await page.waitForSelector('.onboarding-step[data-step="3"]');
      const sent = await page.evaluate(() => window.__tavrinMock!.callsOf("update_settings")[0]!.args.settings);
      expect((sent as { hotkey: string }).hotkey).toBe(expected.map((k) => k.toLowerCase()).join("+"));
    });
  }
});
