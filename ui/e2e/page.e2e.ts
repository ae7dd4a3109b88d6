// The built page and the shared stylesheet in Chromium: the document, the policy, tokens and the breakpoint.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { openWindow, pageErrors, useApp } from "./harness";

const app = useApp();

/** A token resolved to the colour it paints with. */
const token = (page: Page, name: string) =>
  page.evaluate((n) => {
    const probe = document.createElement("span");
    probe.style.color = `var(${n})`;
    document.body.appendChild(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, name);

describe("built page", () => {
  it("is one module script then one stylesheet, both crossorigin, in a French document with an empty root", async () => {
    const html = await readFile(join(__dirname, "..", ".e2e", "dist", "index.html"), "utf8");
    expect(html).toMatch(/^<!doctype html>\s*<html lang="fr">/i);
    expect(html).toContain('<meta charset="UTF-8" />');
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(html).toContain("<title>Tavrin</title>");
    const tags = html.match(/<(script|link|style)\b[^>]*>/g) ?? [];
    expect(tags).toHaveLength(2);
    expect(tags[0]).toMatch(/^<script type="module" crossorigin="" src="\/assets\/index-[\w-]+\.js">$/);
    expect(tags[1]).toMatch(/^<link rel="stylesheet" crossorigin="" href="\/assets\/index-[\w-]+\.css">$/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html).not.toMatch(/<script[^>]*>[^<]+<\/script>/);
    expect(html).not.toMatch(/style=/);
  });

  it("loads under the application's content policy without errors", async () => {
    const page = await openWindow(app.context, { label: "main" });
    await page.waitForSelector(".app-shell");
    expect(pageErrors(page)).toEqual([]);
  });
});

describe("design tokens", () => {
  it("keeps the status colours in both themes and switches the surfaces", async () => {
    const page = await openWindow(app.context, { label: "main" });
    const read = async () => ({
      accent: await token(page, "--accent"),
      danger: await token(page, "--danger"),
      warning: await token(page, "--warning"),
      success: await token(page, "--success"),
      bg: await token(page, "--bg"),
      text: await token(page, "--text"),
    });
    const fixed = {
      accent: "rgb(16, 185, 129)",
      danger: "rgb(220, 38, 38)",
      warning: "rgb(217, 119, 6)",
      success: "rgb(16, 185, 129)",
    };
    expect(await read()).toEqual({ ...fixed, bg: "rgb(255, 255, 255)", text: "rgb(17, 17, 17)" });
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    expect(await read()).toEqual({ ...fixed, bg: "rgb(17, 17, 17)", text: "rgb(240, 240, 240)" });
    const font = await page.evaluate(() => getComputedStyle(document.documentElement).fontFamily);
    expect(font.startsWith('"Space Grotesk", ui-sans-serif, system-ui')).toBe(true);
  });

  it("narrows the page frame at 760 px and below", async () => {
    const page = await openWindow(app.context, { label: "main", route: "/insights" });
    await page.waitForSelector(".page-inner");
    const padding = () => page.$eval(".page-inner", (el) => getComputedStyle(el).padding);
    for (const [width, expected] of [
      [900, "40px 48px"],
      [761, "40px 48px"],
      [760, "28px 24px"],
      [700, "28px 24px"],
    ] as const) {
      await page.setViewportSize({ width, height: 620 });
      expect(await padding()).toBe(expected);
    }
  });

  it("draws the shared controls from the tokens", async () => {
    const page = await openWindow(app.context, { label: "main" });
    const looks = await page.evaluate(() => {
      const host = document.createElement("div");
      const make = (tag: string, cls: string, attrs: Record<string, string> = {}) => {
        const el = document.createElement(tag);
        el.className = cls;
        for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
        el.textContent = "x";
        host.appendChild(el);
        return el;
      };
      document.body.appendChild(host);
      const disabled = make("button", "btn btn-primary", { disabled: "" });
      const kbd = make("kbd", "");
      const input = make("input", "form-input compact");
      const track = make("div", "progress-track", { style: "width: 200px; height: 5px" });
      const stub = document.createElement("div");
      stub.className = "progress-fill";
      stub.style.width = "0%";
      track.replaceChildren(stub);
      const track2 = make("div", "progress-track", { style: "width: 200px; height: 3px" });
      const over = document.createElement("div");
      over.className = "progress-fill";
      over.style.width = "140%";
      track2.replaceChildren(over);
      const select = make("select", "form-select compact");
      const cs = (el: Element) => getComputedStyle(el);
      return {
        disabled: [cs(disabled).opacity, cs(disabled).cursor, cs(disabled).backgroundColor],
        kbd: [cs(kbd).fontSize, cs(kbd).borderRadius, cs(kbd).backgroundColor, cs(kbd).borderTopColor],
        input: [cs(input).width, cs(input).height],
        select: [cs(select).minWidth],
        progress: [stub.getBoundingClientRect().width, stub.getBoundingClientRect().height, over.getBoundingClientRect().width],
      };
    });
    expect(looks).toEqual({
      disabled: ["0.45", "not-allowed", "rgb(16, 185, 129)"],
      kbd: ["10px", "5px", "rgb(255, 255, 255)", "rgb(227, 227, 227)"],
      input: ["120px", "34px"],
      select: ["130px"],
      progress: [8, 5, 200],
    });
  });
});
