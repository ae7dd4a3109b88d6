// The settings dialog: autosave and its ordering, the fields of each tab, model profiles and microphones.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { SettingsModal, type SettingsTab } from "../src/settings/SettingsModal";
import { ConfirmProvider } from "../src/shell/ConfirmDialog";
import { defaultSettings, installMockBridge, type MockControl, type MockOptions } from "../mock/bridge";
import type { ModelDownloadProgress, Settings } from "../src/core/types";
import { deferred } from "./helpers";

let mock: MockControl;

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function open(tab: SettingsTab = "dictation", options: MockOptions = {}, onClose = () => {}) {
  vi.useFakeTimers();
  mock = installMockBridge(options);
  const view = render(
    <ConfirmProvider>
      <SettingsModal initialTab={tab} onClose={onClose} />
    </ConfirmProvider>,
  );
  await flush();
  return view;
}

const saves = () => mock.callsOf("update_settings").map((c) => c.args.settings as Settings);
const indicator = () => screen.getByTestId("save-indicator");
const banner = () => document.querySelector(".settings-body .error-banner")?.textContent ?? null;
const click = async (el: Element) => {
  await act(async () => {
    fireEvent.click(el);
  });
};
const pick = async (label: string, value: string) => {
  await act(async () => {
    fireEvent.change(screen.getByLabelText(label), { target: { value } });
  });
};

afterEach(() => {
  mock?.uninstall();
  vi.useRealTimers();
});

describe("autosave", () => {
  it("opening saves nothing; two changes within 500 ms travel in one call with the last copy", async () => {
    await open("dictation");
    await wait(2000);
    expect(saves()).toHaveLength(0);
    expect(indicator().className).toContain("save-indicator--idle");

    await click(screen.getByRole("button", { name: "Toggle" }));
    expect(indicator().className).toContain("save-indicator--saving");
    await wait(300);
    await pick("Insertion mode", "clipboard_only");
    await wait(499);
    expect(saves()).toHaveLength(0);
    await wait(1);
    expect(saves()).toEqual([{ ...defaultSettings, hotkeyMode: "toggle", insertionMode: "clipboard_only" }]);
    expect(indicator().textContent).toBe("Saved");
    await wait(1800);
    expect(indicator().className).toContain("save-indicator--idle");
  });

  it("a pending change is sent at once when the dialog closes", async () => {
    const view = await open("interface");
    await click(screen.getByRole("button", { name: "Always visible" }));
    await wait(100);
    view.unmount();
    await flush();
    expect(saves()).toEqual([{ ...defaultSettings, overlayVisibility: "always" }]);
  });

  it("a refused value fails every save until it is changed; the banner shows the native text", async () => {
    await open("system", {
      handlers: {
        update_settings: (a) => {
          const s = a.settings as Settings;
          if (!Number.isInteger(s.maxRecordingSecs)) throw "invalid args `settings` for command `update_settings`: invalid type";
          return null;
        },
      },
    });
    const field = screen.getByLabelText("Max recording length") as HTMLInputElement;
    expect(field.min).toBe("5");
    expect(field.max).toBe("300");
    await act(async () => fireEvent.change(field, { target: { value: "7.5" } }));
    await wait(500);
    expect(banner()).toBe("invalid args `settings` for command `update_settings`: invalid type");
    expect(indicator().textContent).toBe("Error saving");

    await click(screen.getByLabelText("Launch at startup"));
    expect(banner()).toBeNull();
    await wait(500);
    expect(saves().at(-1)).toMatchObject({ autostart: true, maxRecordingSecs: 7.5 });
    expect(indicator().textContent).toBe("Error saving");

    await act(async () => fireEvent.change(field, { target: { value: "8" } }));
    await wait(500);
    expect(banner()).toBeNull();
    expect(indicator().textContent).toBe("Saved");
  });

  it.each([
    ["500", 500],
    ["", 0],
  ])("the number field sends %j as %i, unclamped", async (typed, sent) => {
    await open("system");
    await act(async () => fireEvent.change(screen.getByLabelText("Max recording length"), { target: { value: typed } }));
    await wait(500);
    expect(saves().at(-1)?.maxRecordingSecs).toBe(sent);
  });

  it("a later save is sent only after the earlier one settles, carrying the newest copy", async () => {
    const first = deferred<null>();
    let n = 0;
    await open("interface", { handlers: { update_settings: () => (n++ === 0 ? first.promise : null) } });
    await click(screen.getByRole("button", { name: "Always visible" }));
    await wait(500);
    await click(screen.getByRole("button", { name: "While recording" }));
    await wait(500);
    await pick("Interface language", "fr");
    await wait(500);
    expect(saves()).toHaveLength(1);
    await act(async () => first.resolve(null));
    await flush();
    expect(saves()).toHaveLength(2);
    expect(saves()[1]).toMatchObject({ overlayVisibility: "during_activity", appLanguage: "fr" });
  });

  it("a 'saved' reset does not clear the state of a later save", async () => {
    const second = deferred<null>();
    let n = 0;
    await open("interface", { handlers: { update_settings: () => (n++ === 0 ? null : second.promise) } });
    await click(screen.getByRole("button", { name: "Always visible" }));
    await wait(500);
    expect(indicator().textContent).toBe("Saved");
    await wait(1000);
    await click(screen.getByRole("button", { name: "While recording" }));
    await wait(500);
    await wait(1000);
    expect(indicator().textContent).toBe("Saving…");
    await act(async () => second.reject("Database error: disk I/O error"));
    await flush();
    expect(indicator().textContent).toBe("Error saving");
    await wait(5000);
    expect(indicator().textContent).toBe("Error saving");
  });

  it("changes before the copy arrives are dropped and the body shows loading", async () => {
    const answer = deferred<Settings>();
    await open("interface", { handlers: { get_settings: () => answer.promise } });
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(document.querySelector(".settings-footer")).toBeNull();
    await act(async () => answer.resolve({ ...defaultSettings }));
    await wait(1000);
    expect(saves()).toHaveLength(0);
  });
});

describe("interface and system tabs", () => {
  it("an unknown stored value shows the first option and is kept", async () => {
    await open("dictation", { backend: { settings: { ...defaultSettings, language: "nl", vocabularyProfile: "legal" } } });
    expect((screen.getByLabelText("Transcription language") as HTMLSelectElement).value).toBe("fr");
    expect((screen.getByLabelText("Business vocabulary") as HTMLSelectElement).value).toBe("all");
    await click(screen.getByRole("button", { name: "Toggle" }));
    await wait(500);
    expect(saves()[0]).toMatchObject({ language: "nl", vocabularyProfile: "legal", hotkeyMode: "toggle" });
  });

  it("the theme is stored and applied without touching the save indicator", async () => {
    localStorage.removeItem("tavrin-theme");
    await open("interface");
    await click(screen.getByRole("button", { name: "Dark" }));
    expect(localStorage.getItem("tavrin-theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(screen.getByRole("button", { name: "Dark" }).className).toContain("active");
    expect(indicator().className).toContain("save-indicator--idle");
    await wait(1000);
    expect(saves()).toHaveLength(0);
    await click(screen.getByRole("button", { name: "Light" }));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    localStorage.removeItem("tavrin-theme");
  });

  it("shows the version and the data folder once they arrive", async () => {
    await open("privacy", { backend: { appDataDir: "/home/ana/.local/share/Tavrin", version: "2.0.1" } });
    expect(document.querySelector(".settings-version")?.textContent).toBe("Tavrin v2.0.1");
    expect(document.querySelector(".settings-privacy-text code")?.textContent).toBe("/home/ana/.local/share/Tavrin");
  });

  it("a different tab from the shell is shown; the same tab again leaves the user's tab", async () => {
    const view = await open("dictation");
    await click(document.querySelector('[data-tab="system"]')!);
    view.rerender(
      <ConfirmProvider>
        <SettingsModal initialTab="dictation" onClose={() => {}} />
      </ConfirmProvider>,
    );
    expect(document.querySelector(".settings-tab.active")?.getAttribute("data-tab")).toBe("system");
    view.rerender(
      <ConfirmProvider>
        <SettingsModal initialTab="privacy" onClose={() => {}} />
      </ConfirmProvider>,
    );
    expect(document.querySelector(".settings-tab.active")?.getAttribute("data-tab")).toBe("privacy");
  });

  it("the close controls and the backdrop close; a click inside does not", async () => {
    const onClose = vi.fn();
    await open("interface", {}, onClose);
    await click(screen.getByText("Appearance"));
    expect(onClose).not.toHaveBeenCalled();
    await click(document.querySelector(".settings-close")!);
    await click(screen.getByText("Close", { selector: ".settings-footer button" }));
    const backdrop = screen.getAllByTestId("modal-backdrop")[0]!;
    await act(async () => {
      fireEvent.mouseDown(backdrop);
      fireEvent.click(backdrop);
    });
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe("privacy tab", () => {
  it("Delete all asks first; cancel sends nothing; confirm clears and shows the notice for 2.2 s", async () => {
    await open("privacy");
    await click(screen.getByRole("button", { name: "Delete all" }));
    expect(screen.getByText("Permanently delete the full dictated text history?")).toBeTruthy();
    await click(screen.getByRole("button", { name: "Cancel" }));
    expect(mock.callsOf("clear_transcript_history")).toHaveLength(0);

    await click(screen.getByRole("button", { name: "Delete all" }));
    await click(screen.getAllByRole("button", { name: "Delete all" }).at(-1)!);
    await flush();
    expect(mock.callsOf("clear_transcript_history")).toHaveLength(1);
    expect(screen.getByText("History deleted")).toBeTruthy();
    await wait(2200);
    expect(screen.queryByText("History deleted")).toBeNull();
  });

  it("a failed clear shows its text in the banner", async () => {
    await open("privacy", { responses: { clear_transcript_history: { reject: "Database error: locked" } } });
    await click(screen.getByRole("button", { name: "Delete all" }));
    await click(screen.getAllByRole("button", { name: "Delete all" }).at(-1)!);
    await flush();
    expect(banner()).toBe("Database error: locked");
    expect((screen.getByRole("button", { name: "Delete all" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("the licences list links open outside the window", async () => {
    await open("privacy");
    await click(screen.getByText("View open source licenses"));
    const links = Array.from(document.querySelectorAll<HTMLAnchorElement>(".license-source"));
    expect(links.length).toBeGreaterThan(5);
    for (const a of links) {
      expect(a.href).toMatch(/^https:\/\//);
      expect(a.target).toBe("_blank");
      expect(a.rel).toContain("noopener");
    }
    await click(screen.getByText("Back to privacy"));
    expect(screen.getByText("Delete all")).toBeTruthy();
  });
});

describe("model profiles", () => {
  const progress = (p: Partial<ModelDownloadProgress>): ModelDownloadProgress => ({
    profile: "medium",
    downloadedBytes: 0,
    totalBytes: 100,
    percent: null,
    status: "downloading",
    errorMessage: null,
    ...p,
  });
  const button = (p: string) => document.querySelector<HTMLButtonElement>(`[data-profile="${p}"]`)!;
  const line = (p: string) => button(p).querySelector(".model-option-status")!.textContent;
  const fill = (p: string) => button(p).querySelector<HTMLElement>(".progress-fill")?.style.width ?? null;

  it("a click before the options arrive downloads, then sets the profile", async () => {
    const options = deferred<unknown>();
    await open("dictation", { handlers: { get_whisper_model_options: () => options.promise } });
    await click(button("medium"));
    await flush();
    expect(mock.callsOf("download_whisper_model").map((c) => c.args)).toEqual([{ profile: "medium" }]);
    await wait(500);
    expect(saves().at(-1)?.whisperModelProfile).toBe("medium");
  });

  it("while this opening downloads, other profiles are disabled; percent and the 12 % bar", async () => {
    const download = deferred<unknown>();
    await open("dictation", { handlers: { download_whisper_model: () => download.promise } });
    expect(line("small")).toBe("Active");
    expect(line("medium")).toBe("Download");
    await click(button("medium"));
    expect(button("small").disabled).toBe(true);
    expect(button("large").disabled).toBe(true);
    expect(button("medium").disabled).toBe(false);
    expect(line("medium")).toBe("Downloading");
    expect(fill("medium")).toBe("12%");
    await click(button("medium"));
    expect(mock.callsOf("download_whisper_model")).toHaveLength(1);

    act(() => mock.emit("whisper-model-download-progress", progress({ percent: 37.5 })));
    expect(line("medium")).toBe("38%");
    expect(fill("medium")).toBe("37.5%");
    act(() => mock.emit("whisper-model-download-progress", progress({ percent: null })));
    expect(fill("medium")).toBe("12%");

    await act(async () =>
      download.resolve({
        activeProfile: "small",
        recommendedProfile: "large",
        recommendationReason: "",
        options: ["small", "medium", "large"].map((profile) => ({
          profile,
          filename: "f",
          available: profile !== "large",
          recommended: profile === "large",
          note: `note ${profile}`,
          status: "installed",
        })),
      }),
    );
    await flush();
    expect(button("small").disabled).toBe(false);
    expect(button("medium").className).toContain("active");
    expect(line("medium")).toBe("Active");
    expect(button("large").className).toContain("recommended");
    expect(button("large").title).toBe("note large");
    expect(screen.getByText("Large fits this system if you accept higher latency for better accuracy.")).toBeTruthy();
    await wait(500);
    expect(saves().at(-1)?.whisperModelProfile).toBe("medium");
  });

  it("a failed download shows its text, keeps the profile and offers the download again", async () => {
    await open("dictation", { responses: { download_whisper_model: { reject: "Model checksum mismatch after download" } } });
    await click(button("large"));
    await flush();
    expect(banner()).toBe("Model checksum mismatch after download");
    expect(line("large")).toBe("Download");
    expect(button("small").disabled).toBe(false);
    await wait(1000);
    expect(saves()).toHaveLength(0);
  });

  it("another opening's download shows as downloading without disabling the rest", async () => {
    await open("dictation");
    act(() => mock.emit("whisper-model-download-progress", progress({ profile: "large", percent: 5 })));
    expect(line("large")).toBe("5%");
    expect(button("small").disabled).toBe(false);
    expect(button("medium").disabled).toBe(false);
  });

  it("an installed profile is switched without a download", async () => {
    await open("dictation", { backend: { settings: { ...defaultSettings, whisperModelProfile: "small" } } });
    await click(button("small"));
    await flush();
    expect(mock.callsOf("download_whisper_model")).toHaveLength(0);
  });

  it("the active profile whose file is missing offers the download and says so", async () => {
    await open("dictation", {
      handlers: {
        get_whisper_model_options: () => ({
          activeProfile: "medium",
          recommendedProfile: "small",
          recommendationReason: "",
          options: ["small", "medium", "large"].map((profile) => ({
            profile,
            filename: "f",
            available: false,
            recommended: false,
            note: "",
            status: "missing",
          })),
        }),
      },
      backend: { settings: { ...defaultSettings, whisperModelProfile: "medium" } },
    });
    expect(line("medium")).toBe("Download");
    expect(screen.getByText(/Recommended with a recent CPU\. The file for this model is not present/)).toBeTruthy();
  });
});

describe("microphones", () => {
  const list = [
    { id: "default", name: "System default", isDefault: true },
    { id: "1:USB Mic", name: "USB Mic", isDefault: true },
    { id: "0:Webcam", name: "Webcam", isDefault: false },
  ];
  const micButton = () => document.querySelector<HTMLButtonElement>(".mic-button")!;
  const desc = () => micButton().closest(".settings-row")!.querySelector(".settings-row-desc")!.textContent;

  it("an unlisted stored id shows the default entry and marks nothing until a choice", async () => {
    await open("audio", {
      handlers: { list_microphones: () => list },
      backend: { settings: { ...defaultSettings, microphoneId: "3:Gone" } },
    });
    expect(micButton().textContent).toContain("System default");
    expect(desc()).toBe("System default");
    await click(micButton());
    expect(document.querySelectorAll(".mic-option.active")).toHaveLength(0);
    expect(document.querySelectorAll(".mic-default-badge")).toHaveLength(1);
    await click(screen.getByRole("option", { name: /USB Mic/ }));
    expect(document.querySelector(".mic-menu")).toBeNull();
    expect(micButton().textContent).toContain("USB Mic");
    await wait(500);
    expect(saves().at(-1)?.microphoneId).toBe("1:USB Mic");
  });

  it("a list that cannot be read leaves no microphone and a disabled button", async () => {
    await open("audio", { responses: { list_microphones: { reject: "Audio device error: Cannot list input devices: x" } } });
    expect(micButton().disabled).toBe(true);
    expect(micButton().textContent).toContain("No microphone");
    expect(desc()).toBe("No input device detected.");
    expect(banner()).toBeNull();
  });

  it("Refresh shows its failure and keeps the old list", async () => {
    let n = 0;
    await open("audio", {
      handlers: {
        list_microphones: () => {
          if (n++ === 0) return list;
          throw "Audio device error: Cannot list input devices: gone";
        },
      },
    });
    await click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(banner()).toBe("Audio device error: Cannot list input devices: gone");
    expect(micButton().disabled).toBe(false);
  });

  it("the test goes testing, ok, then idle; a failure shows the text", async () => {
    const answer = deferred<null>();
    let n = 0;
    await open("audio", {
      handlers: {
        test_microphone: () => {
          if (n++ === 0) return answer.promise;
          throw "Mic device error: Audio device error: Selected microphone not found: 3:Gone";
        },
      },
    });
    const test = () => document.querySelector<HTMLButtonElement>(".mic-action[class*='mic-action--']")!;
    await click(test());
    expect(test().textContent).toBe("Testing");
    expect(test().className).toContain("mic-action--testing");
    expect(test().disabled).toBe(true);
    await act(async () => answer.resolve(null));
    expect(test().textContent).toBe("OK");
    await wait(1800);
    expect(test().textContent).toBe("Test");
    await click(test());
    await flush();
    expect(test().className).toContain("mic-action--error");
    expect(banner()).toBe("Mic device error: Audio device error: Selected microphone not found: 3:Gone");
  });
});
