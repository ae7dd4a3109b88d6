// The update strip over the mock updater: nothing, offline, available, installing, ready, failure.
import { act } from "@testing-library/react";
import { defaultSettings } from "../mock/bridge";
import { $, click, flush, mountMain, text, type Mounted } from "./pageHarness";
import { deferred } from "./helpers";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

const update = { version: "1.2.0", currentVersion: "1.1.3" };

describe("update notice", () => {
  it("with no newer version, the top bar comes first in the workspace", async () => {
    page = await mountMain();
    expect(page.mock.callsOf("plugin:updater|check")).toHaveLength(1);
    expect($(".update-notice")).toBeNull();
    expect($(".workspace")?.firstElementChild?.classList.contains("topbar")).toBe(true);
  });

  it("a failed check shows nothing and warns once on the console", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    page = await mountMain({ responses: { "plugin:updater|check": { reject: "error sending request: offline" } } });
    expect($(".update-notice")).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]![0]).toBe("Update check failed");
  });

  it("offers the version in English, installs, then offers the restart", async () => {
    const install = deferred<unknown>();
    page = await mountMain({
      backend: { update },
      handlers: { "plugin:updater|download_and_install": () => install.promise },
    });
    expect($(".update-notice")?.className).toBe("update-notice update-notice--available");
    expect(text(".update-notice-title")).toBe("Update available");
    expect(text(".update-notice-copy")).toBe("Tavrin 1.2.0 is ready to install.");
    await click($(".update-notice .btn-primary"));
    expect($(".update-notice button")).toBeNull();
    expect(text(".update-notice-title")).toBe("Installing update");
    expect(text(".update-notice-copy")).toBe("Downloading and verifying the update...");
    await act(async () => install.resolve(null));
    await flush();
    expect(text(".update-notice-title")).toBe("Update ready");
    await click($(".update-notice .btn-primary"));
    expect(page.mock.backend.restartRequested).toBe(true);
  });

  it("a failed install shows the updater's text and Dismiss removes the strip for good", async () => {
    page = await mountMain({
      backend: { update, settings: { ...defaultSettings, appLanguage: "fr" } },
      responses: { "plugin:updater|download_and_install": { reject: "signature verification failed" } },
    });
    expect(text(".update-notice-title")).toBe("Mise a jour disponible");
    expect(text(".update-notice-copy")).toBe("La version 1.2.0 de Tavrin est prete a etre installee.");
    await click($(".update-notice .btn-primary"));
    expect($(".update-notice")?.classList.contains("update-notice--error")).toBe(true);
    expect(text(".update-notice-title")).toBe("Mise a jour impossible");
    expect(text(".update-notice-copy")).toBe("signature verification failed");
    expect(text(".update-notice .btn-ghost")).toBe("Ignorer");
    await click($(".update-notice .btn-ghost"));
    expect($(".update-notice")).toBeNull();
    expect(page.mock.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  it("does not check while the wizard shows; checks once after the hand-over", async () => {
    page = await mountMain({ backend: { onboardingCompleted: false, update } });
    expect(page.mock.callsOf("plugin:updater|check")).toHaveLength(0);
    for (let i = 0; i < 4; i++) await click($(".onboarding-actions .btn-primary"));
    expect(page.mock.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(text(".update-notice-title")).toBe("Update available");
  });
});
