// The page entry: root by window label, overlay classes, and no system context menu.
import { act } from "@testing-library/react";
import { startPage } from "../src/core/entry";
import { installMockBridge, type MockControl } from "../mock/bridge";
import { stubColorScheme } from "./helpers";

let mock: MockControl | null = null;

function freshDocument() {
  document.documentElement.className = "";
  document.body.className = "";
  document.body.innerHTML = '<div id="root"></div>';
}

async function start(label: string) {
  mock = installMockBridge({ label });
  await act(async () => startPage());
  // The main window's shell shows its pages once the onboarding state has been read.
  for (let i = 0; i < 3; i++) await act(async () => Promise.resolve());
}

describe("page entry", () => {
  beforeEach(() => {
    freshDocument();
    stubColorScheme(false);
    window.location.hash = "";
  });
  afterEach(() => {
    mock?.uninstall();
    mock = null;
  });

  it("shows the pill alone in the overlay window, with the overlay class on html, body and root", async () => {
    await start("overlay");
    const root = document.getElementById("root")!;
    for (const el of [document.documentElement, document.body, root]) {
      expect(el.classList.contains("overlay-window")).toBe(true);
    }
    expect(root.querySelector(".overlay-pill")).not.toBeNull();
    expect(root.querySelector(".app-shell")).toBeNull();
    expect(mock!.callsOf("get_app_state")).toHaveLength(1);
    expect(mock!.callsOf("get_settings")).toHaveLength(1);
  });

  it.each(["main", "settings", ""])("shows the main root in a window labelled %j", async (label) => {
    await start(label);
    const root = document.getElementById("root")!;
    expect(root.querySelector(".app-shell")).not.toBeNull();
    expect(root.querySelector(".overlay-pill")).toBeNull();
    expect(document.documentElement.classList.contains("overlay-window")).toBe(false);
    expect(root.querySelector(".home-page")).not.toBeNull();
  });

  it("follows the route in the address fragment", async () => {
    window.location.hash = "#/Dictionary";
    await start("main");
    expect(document.querySelector(".dictionary-page")).not.toBeNull();
  });

  it("cancels the system menu on a right click anywhere while the pill's own menu still opens", async () => {
    await start("overlay");
    const input = document.createElement("input");
    document.body.appendChild(input);
    const onField = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
    input.dispatchEvent(onField);
    expect(onField.defaultPrevented).toBe(true);

    const pill = document.querySelector(".overlay-pill")!;
    const onPill = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
    await act(async () => {
      pill.dispatchEvent(onPill);
    });
    expect(onPill.defaultPrevented).toBe(true);
    expect(document.querySelector(".overlay-menu")).not.toBeNull();
  });

  it("cancels the system menu in the main window too", async () => {
    await start("main");
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.getElementById("root")!.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
  });
});
