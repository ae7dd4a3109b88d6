// Choice of the interface language, the provider's answers and events, and lookups.
import { act, render, screen } from "@testing-library/react";
import { browserLanguage, chooseLanguage, LanguageProvider, lookup, useTranslate, withVersion } from "../src/core/language";
import { defaultSettings, installMockBridge, type MockControl } from "../mock/bridge";
import { deferred } from "./helpers";

function setNavigatorLanguage(tag: string) {
  vi.spyOn(navigator, "language", "get").mockReturnValue(tag);
}

describe("browser language", () => {
  it.each([
    ["fr-FR", "fr"],
    ["fr-CA", "fr"],
    ["FR", "fr"],
    ["fr", "fr"],
    ["en-GB", "en"],
    ["de-DE", "en"],
    ["", "en"],
  ])("%j gives %s", (tag, expected) => {
    expect(browserLanguage(tag)).toBe(expected);
  });
});

describe("appLanguage", () => {
  it.each([
    ["auto", "fr-FR", "fr"],
    ["auto", "de-DE", "en"],
    ["fr", "en-US", "fr"],
    ["en", "fr-FR", "en"],
    ["FR", "en-US", "en"],
    ["EN", "fr-CA", "fr"],
    [null, "fr-CA", "fr"],
    [undefined, "en-US", "en"],
    ["es", "fr", "fr"],
  ])("%j on a %s system gives %s", (appLanguage, tag, expected) => {
    expect(chooseLanguage(appLanguage, tag)).toBe(expected);
  });
});

describe("lookup", () => {
  it("gives nothing for a missing key, with no fallback", () => {
    expect(lookup("fr", "nav_home")).toBe("Accueil");
    expect(lookup("fr", "nav_nowhere")).toBe("");
    expect(lookup("en", "toString")).toBe("");
  });

  it("replaces only the first version placeholder", () => {
    expect(withVersion("v{version} {version}", "1.2.$&")).toBe("v1.2.$& {version}");
  });
});

function Probe() {
  const t = useTranslate();
  return <span data-testid="probe">{t("nav_settings")}</span>;
}

function Editor() {
  const t = useTranslate();
  return (
    <label>
      {t("nav_home")}
      <input data-testid="typed" defaultValue="" />
    </label>
  );
}

describe("LanguageProvider", () => {
  let mock: MockControl;
  afterEach(() => mock?.uninstall());

  it("answers in English outside any provider", () => {
    setNavigatorLanguage("fr-FR");
    render(<Probe />);
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
  });

  it("draws first in the browser language, then follows the setting and its changes", async () => {
    setNavigatorLanguage("de-DE");
    const answer = deferred<unknown>();
    mock = installMockBridge({ handlers: { get_settings: () => answer.promise } });
    render(
      <LanguageProvider>
        <Probe />
        <Editor />
      </LanguageProvider>,
    );
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
    await act(async () => answer.resolve({ ...defaultSettings, appLanguage: "fr" }));
    expect(screen.getByTestId("probe").textContent).toBe("Paramètres");
    const typed = screen.getByTestId("typed") as HTMLInputElement;
    typed.value = "kept";
    act(() => mock.emit("settings-updated", { ...defaultSettings, appLanguage: "en" }));
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
    expect((screen.getByTestId("typed") as HTMLInputElement).value).toBe("kept");
    act(() => mock.emit("settings-updated", { ...defaultSettings, appLanguage: "auto" }));
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
  });

  it("stays in the browser language when get_settings fails, until an event arrives", async () => {
    setNavigatorLanguage("fr-CA");
    mock = installMockBridge({ responses: { get_settings: { reject: "boom" } } });
    const errors = vi.spyOn(console, "error");
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    await act(async () => {});
    expect(screen.getByTestId("probe").textContent).toBe("Paramètres");
    expect(errors).not.toHaveBeenCalled();
    act(() => mock.emit("settings-updated", { ...defaultSettings, appLanguage: "en" }));
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
  });

  it("lets whichever answer arrives last decide", async () => {
    setNavigatorLanguage("en-US");
    const answer = deferred<unknown>();
    mock = installMockBridge({ handlers: { get_settings: () => answer.promise } });
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    await act(async () => {});
    act(() => mock.emit("settings-updated", { ...defaultSettings, appLanguage: "en" }));
    expect(screen.getByTestId("probe").textContent).toBe("Settings");
    await act(async () => answer.resolve({ ...defaultSettings, appLanguage: "fr" }));
    expect(screen.getByTestId("probe").textContent).toBe("Paramètres");
  });

  it("ends its subscription when it goes away", async () => {
    mock = installMockBridge();
    const view = render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    await act(async () => {});
    expect(mock.listenerCount("settings-updated")).toBe(1);
    view.unmount();
    expect(mock.listenerCount("settings-updated")).toBe(0);
  });
});
