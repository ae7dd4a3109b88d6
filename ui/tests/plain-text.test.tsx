// Texts from the native side or the user render as text: no markup API in the pages, and a hostile
// transcript shows literally wherever the main window shows it.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { act } from "@testing-library/react";
import { startPage } from "../src/core/entry";
import { routes } from "../src/shell/routes";
import { installMockBridge, type MockControl } from "../mock/bridge";
import { stubColorScheme } from "./helpers";

const SRC = join(__dirname, "..", "src");
const HOSTILE = '<img src=x onerror="window.__injected=1"><b>bold</b>';

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sourceFiles(path) : /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

describe("no markup from texts", () => {
  it("uses no HTML-injection API anywhere in the pages", () => {
    const forbidden = /dangerouslySetInnerHTML|\.innerHTML\b|\.outerHTML\b|insertAdjacentHTML|document\.write|createContextualFragment|DOMParser|srcdoc/;
    const offenders = sourceFiles(SRC)
      .filter((f) => forbidden.test(readFileSync(f, "utf8")))
      .map((f) => relative(SRC, f));
    expect(offenders).toEqual([]);
  });

  describe("a hostile transcript, phrase, snippet, error and device name", () => {
    let mock: MockControl;
    beforeEach(() => {
      stubColorScheme(false);
      delete (window as { __injected?: number }).__injected;
      document.body.innerHTML = '<div id="root"></div>';
      mock = installMockBridge({
        backend: {
          appState: { status: "error", lastTranscript: HOSTILE, errorMessage: HOSTILE },
          transcripts: [{ id: "t1", text: HOSTILE, wordCount: 3, durationMs: 900, createdAt: "2026-12-15 08:00:00" }],
          dictionary: [{ id: "d1", phrase: HOSTILE, replacement: HOSTILE, caseSensitive: false }],
          snippets: [{ id: "s1", cue: HOSTILE, aliases: [HOSTILE], content: HOSTILE }],
          appDataDir: HOSTILE,
        },
        responses: { list_microphones: { value: [{ id: "0:" + HOSTILE, name: HOSTILE, isDefault: false }] } },
      });
    });
    afterEach(() => mock.uninstall());

    it.each(routes.map((r) => r.path))("on route %s creates no element from it", async (path) => {
      window.location.hash = `#${path}`;
      await act(async () => startPage());
      await act(async () => {});
      const root = document.getElementById("root")!;
      expect(root.querySelector("img, b")).toBeNull();
      expect((window as { __injected?: number }).__injected).toBeUndefined();
      // Where a screen shows one of these texts, it shows it exactly as given.
      for (const el of Array.from(root.querySelectorAll("*"))) {
        if (el.children.length === 0 && el.textContent?.includes("<img")) expect(el.textContent).toContain(HOSTILE);
      }
    });

    it("shows it literally on the home page, in the list and in the error banner", async () => {
      window.location.hash = "#/";
      await act(async () => startPage());
      for (let i = 0; i < 4; i++) await act(async () => {});
      const texts = (selector: string) => Array.from(document.querySelectorAll(selector)).map((el) => el.textContent);
      expect(texts(".transcript-preview")).toEqual([HOSTILE]);
      expect(texts(".home-detail-pane .error-banner")).toEqual([HOSTILE]);
      expect(document.querySelector("#root img, #root b")).toBeNull();
    });
  });
});
