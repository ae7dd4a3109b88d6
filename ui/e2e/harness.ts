// Launches Chromium and opens windows of the application as pages wired to the stand-in bridge.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, inject } from "vitest";
import type { MockOptions } from "../mock/bridge";

const CHROMIUM = process.env.TAVRIN_CHROMIUM ?? "/usr/bin/chromium";

// Playwright gives every launch a fresh temporary profile of its own.
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS, timeout: 30_000 });
}

export interface WindowOptions extends MockOptions {
  label: string;
  colorScheme?: "light" | "dark";
  route?: string;
}

const SIZES: Record<string, { width: number; height: number }> = {
  overlay: { width: 220, height: 52 },
  main: { width: 900, height: 620 },
};

/** A new browser context: the windows opened in it share local storage and the bridge relay. */
export async function newApp(browser: Browser, colorScheme: "light" | "dark" = "light"): Promise<BrowserContext> {
  const context = await browser.newContext({ colorScheme, viewport: SIZES.main });
  context.setDefaultTimeout(5_000);
  return context;
}

/** One browser for the file and a fresh application context for each test, closed after it. */
export function useApp(): { readonly context: BrowserContext } {
  let browser: Browser | undefined;
  let context: BrowserContext | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    context = await newApp(browser!);
  });
  afterEach(async () => {
    await context?.close();
  });
  return {
    get context() {
      return context!;
    },
  };
}

/** Opens the page as the window with the given label. */
export async function openWindow(context: BrowserContext, options: WindowOptions): Promise<Page> {
  const page = await context.newPage();
  const { route, colorScheme, ...mock } = options;
  await page.setViewportSize(SIZES[options.label] ?? SIZES.main!);
  if (colorScheme) await page.emulateMedia({ colorScheme });
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  (page as Page & { tavrinErrors?: string[] }).tavrinErrors = errors;
  await page.exposeBinding("__tavrinMockResize", async ({ page: p }, width: number, height: number) => {
    await p.setViewportSize({ width, height });
  });
  await page.addInitScript((config) => {
    window.__TAVRIN_MOCK_CONFIG__ = config as MockOptions;
  }, mock);
  await page.addInitScript({ content: inject("mockScript") });
  await page.goto(`${inject("baseURL")}/index.html${route ? `#${route}` : ""}`);
  await page.waitForFunction(() => document.getElementById("root")?.childElementCount);
  return page;
}

export function pageErrors(page: Page): string[] {
  return (page as Page & { tavrinErrors?: string[] }).tavrinErrors ?? [];
}

/** The wizard's download of the large model, reported at 375 of 1000 bytes (37.5 %). */
export async function sendLargeModelProgress(page: Page): Promise<void> {
  await page.evaluate(() =>
    window.__tavrinMock!.emit("whisper-model-download-progress", {
      profile: "large",
      downloadedBytes: 375,
      totalBytes: 1000,
      percent: 37.5,
      status: "downloading",
      errorMessage: null,
    }),
  );
}
