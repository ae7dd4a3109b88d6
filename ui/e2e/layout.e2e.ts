// Layout of every screen at both window widths, in both languages, with long user texts: nothing
// interactive overlaps, no text box is squeezed to a few characters, nothing leaves the window sideways.
import type { Page } from "playwright-core";
import type { MockBackend } from "../mock/bridge";
import { defaultSettings } from "../mock/bridge";
import { openWindow, sendLargeModelProgress, useApp } from "./harness";

const app = useApp();

const WIDTHS = [900, 740] as const;
const HEIGHT = 620;
const LANGUAGES = ["fr", "en"] as const;

const LONG_WORDS =
  "intelligence artificielle générative appliquée aux comptes rendus de consultation pluridisciplinaire du service";
const UNBROKEN = "anticonstitutionnellement-anticonstitutionnellement-anticonstitutionnellement";
const FILE_PATH = `/home/utilisatrice/Enregistrements/2026/${"reunion-trimestrielle-equipe-produit-".repeat(3)}finale.m4a`;
const DEVICE = "Microphone USB de conférence (Realtek High Definition Audio, entrée stéréo analogique du panneau avant)";
const TRANSCRIPT = `${LONG_WORDS}. ${UNBROKEN} ${LONG_WORDS}. `.repeat(4).trim();

const at = "2026-12-01T09:30:00Z";
const backend = (language: string): Partial<MockBackend> => ({
  settings: { ...defaultSettings, appLanguage: language },
  dictionary: [
    { id: "d1", phrase: LONG_WORDS, replacement: LONG_WORDS, caseSensitive: true, createdAt: at, updatedAt: at },
    { id: "d2", phrase: UNBROKEN, replacement: UNBROKEN, caseSensitive: false, createdAt: at, updatedAt: at },
    { id: "d3", phrase: "cé", replacement: `${LONG_WORDS} ${LONG_WORDS}`, caseSensitive: false, createdAt: at, updatedAt: at },
    { id: "d4", phrase: `${LONG_WORDS} ${LONG_WORDS}`, replacement: "OK", caseSensitive: true, createdAt: at, updatedAt: at },
    { id: "d5", phrase: "a pi", replacement: `${LONG_WORDS} ${LONG_WORDS}`, caseSensitive: true, createdAt: at, updatedAt: at },
  ],
  snippets: [
    {
      id: "s1",
      cue: UNBROKEN,
      aliases: [LONG_WORDS, UNBROKEN, "signature"],
      content: `${TRANSCRIPT}\n${UNBROKEN}${UNBROKEN}`,
      createdAt: at,
      updatedAt: at,
    },
  ],
  transcripts: [
    { id: "t1", text: TRANSCRIPT, wordCount: 120, durationMs: 65_000, createdAt: at },
    { id: "t2", text: UNBROKEN, wordCount: 1, durationMs: 4_000, createdAt: at },
  ],
  stats: {
    totalSessions: 1234567,
    totalWords: 987654321,
    totalDurationMs: 987654321,
    recentErrors: [{ message: TRANSCRIPT, createdAt: at }],
    wordsPerDay: [
      { date: "2026-11-30", words: 1200 },
      { date: "2026-12-01", words: 600 },
    ],
  },
  appState: { status: "idle", lastTranscript: TRANSCRIPT, errorMessage: null },
  dialogPath: FILE_PATH,
});

/** The faults of the layout drawn at this moment, each named with where it was seen. */
function findFaults(where: string): string[] {
  const faults: string[] = [];
  const width = document.documentElement.clientWidth;
  const name = (el: Element) => {
    const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
    const text = (el.textContent ?? "").trim().slice(0, 24);
    return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : ""}`;
  };
  const shown = (el: Element) =>
    el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) && !el.closest("select, option");
  type Box = { left: number; top: number; right: number; bottom: number };
  const meet = (a: Box, b: Box): Box => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (b: Box) => b.right - b.left < 1 || b.bottom - b.top < 1;
  /** What of the element's box the ancestors that clip their content leave visible. */
  const visibleBox = (el: Element, box: Box): Box => {
    let out = box;
    for (let p = el.parentElement; p; p = p.parentElement) {
      const cs = getComputedStyle(p);
      if (cs.overflowX !== "visible" || cs.overflowY !== "visible") out = meet(out, p.getBoundingClientRect());
    }
    return meet(out, { left: 0, top: 0, right: width, bottom: document.documentElement.clientHeight });
  };

  /** The box inside the padding: a control's drawn content, where a neighbour laid into its padding does not reach. */
  const contentBox = (el: Element): Box => {
    const r = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    return {
      left: r.left + parseFloat(cs.paddingLeft),
      top: r.top + parseFloat(cs.paddingTop),
      right: r.right - parseFloat(cs.paddingRight),
      bottom: r.bottom - parseFloat(cs.paddingBottom),
    };
  };
  const canvas = document.createElement("canvas").getContext("2d")!;
  /** The width of the text on one line, in the element's font. */
  const naturalWidth = (el: Element, text: string) => {
    const cs = getComputedStyle(el);
    canvas.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    canvas.letterSpacing = cs.letterSpacing === "normal" ? "0px" : cs.letterSpacing;
    return canvas.measureText(cs.textTransform === "uppercase" ? text.toUpperCase() : text).width;
  };

  if (document.documentElement.scrollWidth > width + 1)
    faults.push(`${where}: the page is ${document.documentElement.scrollWidth} px wide in a ${width} px window`);

  // Only the topmost dialog is in front of the user; what it covers is left out.
  const dialogs = Array.from(document.querySelectorAll('[aria-modal="true"]')).filter(shown);
  const scope = dialogs[dialogs.length - 1] ?? document.body;

  const controls = Array.from(
    scope.querySelectorAll(
      'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="menuitem"], label.toggle',
    ),
  )
    .filter((el) => el.tagName === "SELECT" || shown(el))
    .map((el) => ({ el, box: visibleBox(el, contentBox(el)) }))
    .filter((c) => !empty(c.box));

  // Text as it is drawn: the extent of the element's own text, which may run out of its box.
  const texts: { el: Element; box: DOMRect; ink: Box }[] = [];
  for (const el of Array.from(scope.querySelectorAll("*"))) {
    if (el instanceof SVGElement || !shown(el)) continue;
    const own = Array.from(el.childNodes).filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== "");
    if (own.length === 0) continue;
    const range = document.createRange();
    let ink: Box | null = null;
    for (const n of own) {
      range.selectNodeContents(n);
      for (const r of Array.from(range.getClientRects())) {
        if (r.width < 1) continue;
        ink = ink ? { left: Math.min(ink.left, r.left), top: Math.min(ink.top, r.top), right: Math.max(ink.right, r.right), bottom: Math.max(ink.bottom, r.bottom) } : r;
      }
    }
    const box = el.getBoundingClientRect();
    if (empty(visibleBox(el, box)) && !ink) {
      // A text squeezed to nothing is drawn nowhere, or over its neighbours.
      if (getComputedStyle(el).display !== "inline") faults.push(`${where}: ${name(el)} has no room (${box.width} px)`);
      continue;
    }
    if (ink) {
      const seen = visibleBox(el, ink);
      if (!empty(seen)) texts.push({ el, box, ink: seen });
    }
  }

  // No text box narrower than a few characters of its own text.
  const fewChars = 8;
  for (const { el, box } of texts) {
    const cs = getComputedStyle(el);
    if (cs.display === "inline") continue;
    const text = (el.textContent ?? "").trim().replace(/\s+/g, " ");
    const needed = Math.min(naturalWidth(el, text), fewChars * parseFloat(cs.fontSize) * 0.5);
    const inner = box.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    if (inner + 0.5 < needed) faults.push(`${where}: ${name(el)} is ${Math.round(inner)} px wide`);
  }
  for (const { el, box } of controls) {
    if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)) continue;
    if (el instanceof HTMLInputElement && ["checkbox", "radio", "range"].includes(el.type)) continue;
    const needed = fewChars * parseFloat(getComputedStyle(el).fontSize) * 0.5;
    if (box.right - box.left + 0.5 < needed) faults.push(`${where}: field ${name(el)} is ${Math.round(box.right - box.left)} px wide`);
  }

  // Nothing runs out of the window sideways.
  const outside = (b: Box) => b.right > width + 1 || b.left < -1;
  for (const { el } of controls) {
    const r = el.getBoundingClientRect();
    if (outside(r)) faults.push(`${where}: ${name(el)} runs out of the window (${Math.round(r.left)}..${Math.round(r.right)} of ${width})`);
  }
  for (const { el, ink } of texts) {
    if (outside(ink)) faults.push(`${where}: the text of ${name(el)} runs out of the window`);
  }

  // No two controls overlap, and no text is drawn over a control it is not part of.
  const overlap = (a: Box, b: Box) => {
    const m = meet(a, b);
    return m.right - m.left > 1 && m.bottom - m.top > 1;
  };
  const related = (a: Element, b: Element) => a.contains(b) || b.contains(a);
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      const a = controls[i]!;
      const b = controls[j]!;
      if (!related(a.el, b.el) && overlap(a.box, b.box)) faults.push(`${where}: ${name(a.el)} overlaps ${name(b.el)}`);
    }
  }
  for (const t of texts) {
    for (const c of controls) {
      if (!related(t.el, c.el) && overlap(t.ink, c.box)) faults.push(`${where}: text ${name(t.el)} is drawn over ${name(c.el)}`);
    }
  }
  return faults;
}

/** The dictionary rows' own faults: a phrase that fits in 60 % of what the badge and buttons leave of its
 * row is drawn on one line, and none takes more than that 60 %. */
function phraseFaults(where: string): string[] {
  const faults: string[] = [];
  const canvas = document.createElement("canvas").getContext("2d")!;
  for (const el of Array.from(document.querySelectorAll(".word-phrase"))) {
    const share = el.parentElement!.getBoundingClientRect().width;
    const width = el.getBoundingClientRect().width;
    const cs = getComputedStyle(el);
    canvas.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const natural = canvas.measureText((el.textContent ?? "").trim()).width;
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set(Array.from(range.getClientRects()).filter((r) => r.width >= 1).map((r) => Math.round(r.top))).size;
    const text = `"${(el.textContent ?? "").trim().slice(0, 24)}"`;
    if (natural + 1 < share * 0.6 && lines > 1)
      faults.push(`${where}: phrase ${text} wraps on ${lines} lines, ${Math.round(width)} px wide of ${Math.round(share)} px`);
    if (width > share * 0.6 + 1) faults.push(`${where}: phrase ${text} takes ${Math.round(width)} px of ${Math.round(share)} px`);
  }
  return faults;
}

/** Lets every animation that ends reach its end, so boxes are where they rest. */
const settle = (page: Page) =>
  page.evaluate(async () => {
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });

/** Checks the screen as it is at each width; the faults found are added to `faults`. */
async function check(
  page: Page,
  faults: string[],
  where: string,
  widths: readonly number[] = WIDTHS,
  height = HEIGHT,
  more?: (where: string) => string[],
) {
  // No hover look: the pointer rests where no screen has a control.
  await page.mouse.move(1, height - 1);
  for (const width of widths) {
    await page.setViewportSize({ width, height });
    await settle(page);
    faults.push(...(await page.evaluate(findFaults, `${where} @${width}`)));
    if (more) faults.push(...(await page.evaluate(more, `${where} @${width}`)));
  }
}

async function route(page: Page, path: string, selector: string) {
  await page.evaluate((p) => {
    window.location.hash = `#${p}`;
  }, path);
  await page.waitForSelector(selector);
}

describe.each(LANGUAGES)("layout in %s", (language) => {
  it("holds on every route, dialog and the palette", async () => {
    const page = await openWindow(app.context, { label: "main", backend: backend(language) });
    await page.evaluate((d) => {
      const mock = window.__tavrinMock!;
      mock.respond("list_microphones", {
        value: [
          { id: "default", name: "System default", isDefault: true },
          { id: `0:${d}`, name: d, isDefault: false },
        ],
      });
      mock.respond("transcribe_audio_file", { value: { text: "", wordCount: 0, durationMs: 0 } });
    }, DEVICE);
    await page.evaluate(
      ([d]) => {
        const mock = window.__tavrinMock!;
        mock.backend.settings = { ...mock.backend.settings, microphoneId: `0:${d}` };
      },
      [DEVICE],
    );
    const faults: string[] = [];

    await page.waitForSelector(".transcript-item");
    await check(page, faults, "home");
    await page.click(".transcript-item-main");
    await check(page, faults, "home, transcript shown");

    await route(page, "/insights", ".insight-card");
    await check(page, faults, "insights");

    await route(page, "/dictionary", ".word-row");
    await check(page, faults, "dictionary", WIDTHS, HEIGHT, phraseFaults);
    await page.click(".word-row .btn-icon");
    await page.waitForSelector(".modal");
    await check(page, faults, "dictionary editor");
    await page.click(".modal .btn-ghost");

    await route(page, "/snippets", ".snippet-item");
    await page.click(".snippet-header");
    await page.waitForSelector(".snippet-body");
    await check(page, faults, "snippets");
    await page.click(".snippet-head-right .btn-icon");
    await page.waitForSelector(".modal");
    await check(page, faults, "snippet editor");
    await page.click(".modal .btn-ghost");

    await route(page, "/transforms", ".transform-row");
    await check(page, faults, "transforms");

    await route(page, "/audio", ".audio-panel");
    await page.evaluate((text) => {
      window.__tavrinMock!.respond("transcribe_audio_file", { value: { text, wordCount: 120, durationMs: 61_000 } });
    }, TRANSCRIPT);
    await page.click(".audio-actions .btn-ghost");
    await page.waitForFunction(() => document.querySelector(".audio-file-name")?.textContent?.includes("finale"));
    await page.click(".audio-actions .btn-primary");
    await page.waitForFunction(() => (document.querySelector(".audio-text") as HTMLTextAreaElement | null)?.value);
    await check(page, faults, "audio file");

    await page.click('.rail-bottom .rail-button:nth-child(2)');
    await page.waitForSelector(".settings-tab-content");
    for (const tab of ["dictation", "audio", "interface", "system", "privacy"]) {
      await page.click(`.settings-tab[data-tab="${tab}"]`);
      await page.waitForSelector(`.settings-modal[data-settings-tab="${tab}"] .settings-tab-content`);
      if (tab === "audio") await page.waitForSelector(".mic-control");
      await check(page, faults, `settings › ${tab}`);
    }
    await page.click(".settings-link");
    await page.waitForSelector(".license-list");
    await check(page, faults, "settings › licences");
    await page.click(".settings-close");

    await page.keyboard.press("Control+k");
    await page.waitForSelector(".command-item");
    await check(page, faults, "palette");
    await page.keyboard.type("zzzz");
    await page.waitForSelector(".command-empty");
    await check(page, faults, "palette, nothing found");

    expect(faults).toEqual([]);
  }, 60_000);

  it("holds on every step of the wizard", async () => {
    const page = await openWindow(app.context, {
      label: "main",
      backend: { ...backend(language), onboardingCompleted: false },
    });
    await page.waitForSelector('.onboarding-step[data-step="0"]');
    const faults: string[] = [];
    await check(page, faults, "wizard, welcome");
    await page.click(".onboarding-actions .btn-primary");
    await page.waitForSelector('.onboarding-step[data-step="1"]');
    await check(page, faults, "wizard, model");
    // A download that goes on until the test ends, with its box on the screen.
    await page.evaluate(() => window.__tavrinMock!.handle("download_whisper_model", () => new Promise(() => undefined)));
    await page.click('.onboarding-model[data-profile="large"]');
    await page.click(".onboarding-actions .btn-primary");
    await page.waitForSelector(".onboarding-download");
    await sendLargeModelProgress(page);
    await check(page, faults, "wizard, model downloading");
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: HEIGHT });
      await settle(page);
      // The step scrolls as one piece: the download box can be brought into the panel, the buttons below it.
      const reach = await page.evaluate(() => {
        const panel = document.querySelector(".onboarding-panel")!;
        const box = document.querySelector(".onboarding-download")!;
        box.scrollIntoView({ block: "nearest" });
        const p = panel.getBoundingClientRect();
        const b = box.getBoundingClientRect();
        const actions = document.querySelector(".onboarding-actions")!.getBoundingClientRect();
        return b.top >= p.top - 1 && b.bottom <= p.bottom + 1 && actions.top >= b.bottom;
      });
      if (!reach) faults.push(`wizard, model downloading @${width}: the download box is out of reach or under the buttons`);
    }
    // Steps 2 and 3 from a fresh wizard, whose chosen model is installed.
    const second = await openWindow(app.context, {
      label: "main",
      backend: { ...backend(language), onboardingCompleted: false },
    });
    await second.waitForSelector('.onboarding-step[data-step="0"]');
    await second.click(".onboarding-actions .btn-primary");
    await second.click('.onboarding-model[data-profile="small"]');
    await second.click(".onboarding-actions .btn-primary");
    await second.waitForSelector('.onboarding-step[data-step="2"]');
    await check(second, faults, "wizard, defaults");
    await second.click(".onboarding-actions .btn-primary");
    await second.waitForSelector('.onboarding-step[data-step="3"]');
    await check(second, faults, "wizard, ready");
    expect(faults).toEqual([]);
  }, 60_000);

  it("holds in the overlay, pill and menu", async () => {
    const page = await openWindow(app.context, { label: "overlay", backend: backend(language) });
    await page.waitForSelector(".overlay-pill");
    const faults: string[] = [];
    for (const status of ["idle", "recording", "transcribing"]) {
      await page.evaluate((s) => window.__tavrinMock!.emit("state-changed", { status: s, lastTranscript: null, errorMessage: null }), status);
      await check(page, faults, `overlay, ${status}`, [220], 52);
    }
    await page.click(".overlay-pill", { button: "right" });
    await page.waitForSelector(".overlay-menu");
    await settle(page);
    faults.push(...(await page.evaluate(findFaults, "overlay menu")));
    expect(faults).toEqual([]);
  }, 60_000);
});
