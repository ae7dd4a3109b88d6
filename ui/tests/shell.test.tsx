// The main window shell: boot gate and hand-over, boot error, routes, rail, keyboard, "navigate-to", controls.
import { act, fireEvent } from "@testing-library/react";
import { bootErrorMessage } from "../src/shell/AppShell";
import { isRouteActive } from "../src/shell/navigation";
import { $, $$, click, emit, flush, key, mountMain, text, type Mounted } from "./pageHarness";
import { deferred } from "./helpers";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const activeRail = () => $$(".rail-nav .rail-button.active").map((a) => a.getAttribute("aria-label"));

describe("boot", () => {
  it("shows only the wizard on a first start, then the shell on / without a reload", async () => {
    page = await mountMain({ backend: { onboardingCompleted: false } });
    expect($(".onboarding-frame")).not.toBeNull();
    expect($(".app-shell")).toBeNull();
    expect($(".rail")).toBeNull();
    const marker = document.getElementById("root") ?? document.body;

    // welcome → model → (installed model) defaults → ready → enter
    for (let i = 0; i < 4; i++) await click($(".onboarding-actions .btn-primary"));

    expect($(".onboarding-frame")).toBeNull();
    expect($(".app-shell")).not.toBeNull();
    expect(window.location.hash === "" || window.location.hash === "#/").toBe(true);
    expect($(".home-page")).not.toBeNull();
    expect(page.mock.callsOf("get_onboarding_state")).toHaveLength(1);
    expect(page.mock.callsOf("complete_onboarding")).toHaveLength(1);
    expect(document.getElementById("root") ?? document.body).toBe(marker);
  });

  it("shows the loading screen until the onboarding state arrives", async () => {
    const answer = deferred<unknown>();
    page = await mountMain({ handlers: { get_onboarding_state: () => answer.promise } });
    expect(text(".boot-screen")).toContain("Loading…");
    await act(async () => answer.resolve({ completed: true, hasInstalledModel: true, activeProfile: "small", recommendedProfile: "small" }));
    await flush();
    expect($(".app-shell")).not.toBeNull();
  });

  it("shows the boot error with the rejection text, and Réessayer loads again", async () => {
    page = await mountMain({ responses: { get_onboarding_state: { reject: "runtime not ready" } } });
    expect($(".boot-screen .error-banner")?.textContent).toBe("Impossible de charger Tavrin. runtime not ready");
    expect($(".app-shell")).toBeNull();

    const retry = deferred<unknown>();
    page.mock.handle("get_onboarding_state", () => retry.promise);
    await click($$(".boot-screen button").find((b) => b.textContent === "Réessayer")!);
    expect(page.mock.callsOf("get_onboarding_state")).toHaveLength(2);
    expect($(".boot-screen .error-banner")).toBeNull();
    expect(text(".boot-screen")).toContain("Loading…");
    await act(async () => retry.resolve({ completed: true, hasInstalledModel: true, activeProfile: "small", recommendedProfile: "small" }));
    await flush();
    expect($(".app-shell")).not.toBeNull();
  });

  it.each([
    [new Error("boom"), "boom"],
    ["plain text", "plain text"],
    [{ code: 3 }, "Erreur inconnue"],
    [undefined, "Erreur inconnue"],
  ])("words the boot failure %j as %j", (reason, expected) => {
    expect(bootErrorMessage(reason)).toBe(expected);
  });
});

describe("routes and rail", () => {
  it.each([
    ["#/", "nav_home"],
    ["#/Insights", "Insights"],
    ["#/DICTIONARY", "Dictionary"],
    ["#/snippets", "Snippets"],
  ])("%s marks its rail link active", async (hash, label) => {
    page = await mountMain({}, hash);
    expect(activeRail()).toEqual([label === "nav_home" ? "Home" : label]);
    expect($('.rail-nav [aria-current="page"]')?.getAttribute("aria-label")).toBe(label === "nav_home" ? "Home" : label);
  });

  it("shows no page and no active link for an unknown path, keeping rail and top bar", async () => {
    page = await mountMain({}, "#/nowhere");
    expect($(".rail")).not.toBeNull();
    expect($(".topbar")).not.toBeNull();
    expect($(".workspace")?.children).toHaveLength(1);
    expect(activeRail()).toEqual([]);
  });

  it.each([
    ["/", "/", true],
    ["/insights", "/", false],
    ["/Snippets", "/snippets", true],
    ["/snippets/abc", "/snippets", true],
    ["/snippetsx", "/snippets", false],
    ["/", "/audio", false],
  ])("path %s against route %s is active: %s", (path, route, expected) => {
    expect(isRouteActive(path, route)).toBe(expected);
  });
});

describe("navigate-to", () => {
  it('"/settings" opens the dialog on the dictation tab and keeps the page behind it', async () => {
    page = await mountMain({}, "#/dictionary");
    await emit(page.mock, "navigate-to", "/settings");
    expect($(".settings-modal")?.dataset.settingsTab).toBe("dictation");
    expect(window.location.hash).toBe("#/dictionary");
    expect(activeRail()).toEqual(["Dictionary"]);
  });

  it("any other path is a route", async () => {
    page = await mountMain();
    await emit(page.mock, "navigate-to", "/snippets");
    expect(window.location.hash).toBe("#/snippets");
    expect(activeRail()).toEqual(["Snippets"]);
  });

  it("received during the wizard, it takes effect when the shell shows", async () => {
    page = await mountMain({ backend: { onboardingCompleted: false } });
    await emit(page.mock, "navigate-to", "/settings");
    await emit(page.mock, "navigate-to", "/audio");
    expect($(".settings-modal")).toBeNull();
    for (let i = 0; i < 4; i++) await click($(".onboarding-actions .btn-primary"));
    expect($(".settings-modal")?.dataset.settingsTab).toBe("dictation");
    expect(activeRail()).toEqual(["Audio"]);
  });
});

describe("keyboard and palette opening", () => {
  it("a Ctrl+K pressed during the wizard shows the palette open once the shell shows", async () => {
    page = await mountMain({ backend: { onboardingCompleted: false } });
    await key({ key: "k", ctrlKey: true });
    expect($(".command-palette")).toBeNull();
    for (let i = 0; i < 4; i++) await click($(".onboarding-actions .btn-primary"));
    expect($(".app-shell .command-palette")).not.toBeNull();
  });

  it("Ctrl+K twice clears the text; Escape keeps it for the next opening", async () => {
    page = await mountMain();
    const first = await key({ key: "k", ctrlKey: true });
    expect(first.defaultPrevented).toBe(true);
    const field = () => $(".command-search input") as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "mic" } });
    await key({ key: "K", ctrlKey: true });
    expect($(".command-palette")).toBeNull();

    await key({ key: "k", metaKey: true });
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "aud" } });
    const esc = await key({ key: "Escape" });
    expect(esc.defaultPrevented).toBe(false);
    expect($(".command-palette")).toBeNull();

    await click($(".command-trigger"));
    expect(field().value).toBe("aud");
  });

  it("Escape closes both the palette and the settings dialog", async () => {
    page = await mountMain();
    await emit(page.mock, "navigate-to", "/settings");
    await key({ key: "k", ctrlKey: true });
    expect($(".command-palette")).not.toBeNull();
    expect($(".settings-modal")).not.toBeNull();
    await key({ key: "Escape" });
    expect($(".command-palette")).toBeNull();
    expect($(".settings-modal")).toBeNull();
  });

  it("the rail's settings button opens the tab last asked for by the palette", async () => {
    page = await mountMain();
    await click($('.rail-bottom [aria-label="Command palette"]'));
    fireEvent.change($(".command-search input")!, { target: { value: "privacy" } });
    await key({ key: "Enter" }, $(".command-search input")!);
    expect($(".settings-modal")?.dataset.settingsTab).toBe("privacy");
    await key({ key: "Escape" });
    await click($('.rail-bottom [aria-label="Settings"]'));
    expect($(".settings-modal")?.dataset.settingsTab).toBe("privacy");
  });
});

describe("top bar", () => {
  it("the status pill follows state-changed", async () => {
    page = await mountMain();
    expect($(".status-pill")?.className).toBe("status-pill status-idle");
    expect(text(".status-pill")).toBe("Ready");
    await emit(page.mock, "state-changed", { status: "error", lastTranscript: null, errorMessage: "x" });
    expect($(".status-pill")?.classList.contains("status-error")).toBe(true);
    expect(text(".status-pill")).toBe("Error");
    await emit(page.mock, "state-changed", { status: "idle", lastTranscript: null, errorMessage: null });
    expect(text(".status-pill")).toBe("Ready");
  });

  it("close hides the window and minimise minimises it", async () => {
    page = await mountMain();
    await click($('.window-control[aria-label="Minimize"]'));
    expect(page.mock.windows.get("main")?.minimized).toBe(true);
    await click($('.window-control[aria-label="Close"]'));
    expect(page.mock.windows.get("main")?.visible).toBe(false);
    expect(page.mock.callsOf("plugin:window|close")).toHaveLength(0);
  });

  it("marks the rail and the top bar as drag areas, not their controls", async () => {
    page = await mountMain();
    expect($(".rail")?.hasAttribute("data-tavrin-drag-region")).toBe(true);
    expect($(".topbar")?.hasAttribute("data-tavrin-drag-region")).toBe(true);
    expect($$("[data-tavrin-drag-region] [data-tavrin-drag-region]")).toHaveLength(0);
  });
});
