// A stand-in for the native page-side API, with an in-memory backend, for unit and page tests.
import {
  FRAMEWORK_COMMANDS,
  type CommandAnswer,
  type CommandArgs,
  type CommandName,
  type EventName,
  type FrameworkAnswer,
  type FrameworkArgs,
  type FrameworkCommandName,
} from "../src/core/contract";
import type { NativeBridge } from "../src/core/native";

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
  /** performance.now() when the call was made. */
  at: number;
  label: string;
}

export interface MockEvent {
  event: string;
  payload: unknown;
  at: number;
}

export interface MockWindow {
  label: string;
  visible: boolean;
  minimized: boolean;
  focused: boolean;
  maximized: boolean;
  width: number;
  height: number;
}

export interface MockContext {
  label: string;
  backend: MockBackend;
  /** Sends an event to every window, as the native side does. */
  broadcast(event: EventName, payload?: unknown): void;
}

export type MockHandler = (args: Record<string, unknown>, ctx: MockContext) => unknown;

/** A name the pages may call: the program's commands and the framework's, as the contract has them. */
export type MockCommand = CommandName | FrameworkCommandName;

/** A canned answer: `value` resolves, `reject` rejects with that text; `delayMs` holds the answer back. */
export interface MockResponse {
  value?: unknown;
  reject?: string;
  delayMs?: number;
}

export interface MockOptions {
  label?: string;
  /** Name of the BroadcastChannel that links the pages of one test; none links nothing. */
  channel?: string | null;
  responses?: Partial<Record<MockCommand, MockResponse>>;
  handlers?: Partial<Record<MockCommand, MockHandler>>;
  /** Starting state of the backend. */
  backend?: Partial<MockBackend>;
  /** Windows that exist, by label; default "main" and "overlay". */
  windows?: string[];
}

/** What the stand-in keeps, each in the shape of the contract's answer that reads it. */
export interface MockBackend {
  appState: CommandAnswer<"get_app_state">;
  settings: CommandAnswer<"get_settings">;
  transforms: CommandAnswer<"get_transforms">;
  dictionary: CommandAnswer<"get_dictionary_entries">;
  snippets: CommandAnswer<"get_snippets">;
  transcripts: CommandAnswer<"get_recent_transcripts">;
  stats: CommandAnswer<"get_usage_stats">;
  onboardingCompleted: boolean;
  appDataDir: string;
  version: string;
  update: FrameworkAnswer<"plugin:updater|check">;
  /** What the open-file dialog answers (null: cancelled). */
  dialogPath: string | null;
  hiddenForMinutes: number | null;
  quitRequested: boolean;
  restartRequested: boolean;
}

export interface MockControl {
  readonly label: string;
  readonly calls: MockCall[];
  /** Events delivered to this window's subscriptions, in order. */
  readonly delivered: MockEvent[];
  readonly backend: MockBackend;
  readonly windows: Map<string, MockWindow>;
  callsOf(cmd: string): MockCall[];
  /** Delivers an event to this window only. */
  emit(event: EventName, payload?: unknown): void;
  /** Delivers an event to every window of the test, this one included. */
  broadcast(event: EventName, payload?: unknown): void;
  listenerCount(event: EventName): number;
  respond(cmd: MockCommand, response: MockResponse): void;
  handle(cmd: MockCommand, handler: MockHandler): void;
  uninstall(): void;
}

export const defaultSettings: CommandAnswer<"get_settings"> = {
  hotkey: "cmdorctrl+shift+space",
  hotkeyMode: "ptt",
  language: "fr",
  vocabularyProfile: "all",
  microphoneId: "default",
  insertionMode: "direct",
  sttBackend: "whisper_local",
  whisperModelProfile: "small",
  autostart: false,
  muteSystemAudioDuringRecording: false,
  maxRecordingSecs: 60,
  clipboardRestoreMs: 500,
  appLanguage: "auto",
  overlayVisibility: "during_activity",
};

export const defaultTransforms: CommandAnswer<"get_transforms"> = {
  removeFiller: false,
  autoPunctuation: true,
  capitalizeSentences: true,
  fixSpelling: false,
  formatNumbers: false,
};

const isFrameworkCommand = (cmd: string): cmd is FrameworkCommandName => Object.hasOwn(FRAMEWORK_COMMANDS, cmd);

// The native grants, as the contract has them.
const allowed = (cmd: FrameworkCommandName, label: string): boolean =>
  (FRAMEWORK_COMMANDS[cmd].grants as readonly string[]).includes(label);

const clone = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

function newBackend(start: Partial<MockBackend> = {}): MockBackend {
  return {
    appState: { status: "idle", lastTranscript: null, errorMessage: null },
    settings: { ...defaultSettings },
    transforms: { ...defaultTransforms },
    dictionary: [],
    snippets: [],
    transcripts: [],
    stats: { totalSessions: 0, totalWords: 0, totalDurationMs: 0, recentErrors: [], wordsPerDay: [] },
    onboardingCompleted: true,
    appDataDir: "/home/user/.local/share/Tavrin",
    version: "1.1.3",
    update: null,
    dialogPath: null,
    hiddenForMinutes: null,
    quitRequested: false,
    restartRequested: false,
    ...clone(start),
  };
}

function upsert<T extends { id: string }>(list: T[], item: T): T[] {
  const i = list.findIndex((x) => x.id === item.id);
  if (i < 0) return [item, ...list];
  const next = list.slice();
  next[i] = { ...list[i], ...item };
  return next;
}

declare global {
  interface Window {
    /** Set by page tests: resizes the page's viewport as the window would be resized. */
    __tavrinMockResize?: (width: number, height: number) => Promise<void>;
  }
}

type OpOf<T> = T extends `plugin:window|${infer Op}` ? Op : never;
type WindowOp = OpOf<FrameworkCommandName>;

const windowOps: Partial<Record<WindowOp, (w: MockWindow, args: Record<string, unknown>, own: boolean) => unknown>> = {
  set_size: (w, a, own) => {
    w.width = Number(a.width);
    w.height = Number(a.height);
    const resize = own ? window.__tavrinMockResize : undefined;
    return resize ? resize(w.width, w.height).then(() => null) : null;
  },
  start_dragging: () => null,
  minimize: (w) => {
    w.minimized = true;
    w.focused = false;
    return null;
  },
  unminimize: (w) => {
    w.minimized = false;
    return null;
  },
  hide: (w) => {
    w.visible = false;
    w.focused = false;
    return null;
  },
  show: (w) => {
    w.visible = true;
    return null;
  },
  set_focus: (w) => {
    w.focused = true;
    return null;
  },
  internal_toggle_maximize: (w) => {
    w.maximized = !w.maximized;
    return null;
  },
};

type Answer<T> = T | Promise<T>;
type ProgramHandlers = { [K in CommandName]: (args: CommandArgs<K>, ctx: MockContext) => Answer<CommandAnswer<K>> };
type FrameworkHandlers = {
  [K in FrameworkCommandName]?: (args: FrameworkArgs<K>, ctx: MockContext) => Answer<FrameworkAnswer<K>>;
};

// Every command of the contract has its stand-in, with the contract's arguments and answer.
const programCommands: ProgramHandlers = {
  get_app_state: (_a, c) => c.backend.appState,
  get_settings: (_a, c) => c.backend.settings,
  update_settings: (a, c) => {
    c.backend.settings = { ...a.settings };
    c.broadcast("settings-updated", c.backend.settings);
    return null;
  },
  get_transforms: (_a, c) => c.backend.transforms,
  update_transforms: (a, c) => {
    c.backend.transforms = { ...a.transforms };
    return null;
  },
  get_dictionary_entries: (_a, c) => c.backend.dictionary,
  upsert_dictionary_entry: (a, c) => {
    c.backend.dictionary = upsert(c.backend.dictionary, a.entry);
    return null;
  },
  delete_dictionary_entry: (a, c) => {
    c.backend.dictionary = c.backend.dictionary.filter((e) => e.id !== a.id);
    return null;
  },
  get_snippets: (_a, c) => c.backend.snippets,
  upsert_snippet: (a, c) => {
    c.backend.snippets = upsert(c.backend.snippets, a.snippet);
    return null;
  },
  delete_snippet: (a, c) => {
    c.backend.snippets = c.backend.snippets.filter((s) => s.id !== a.id);
    return null;
  },
  get_recent_transcripts: (_a, c) => c.backend.transcripts,
  delete_recent_transcript: (a, c) => {
    c.backend.transcripts = c.backend.transcripts.filter((t) => t.id !== a.id);
    c.broadcast("transcript-history-updated");
    return null;
  },
  clear_transcript_history: (_a, c) => {
    c.backend.transcripts = [];
    c.backend.appState = { ...c.backend.appState, lastTranscript: null };
    c.broadcast("state-changed", c.backend.appState);
    c.broadcast("transcript-history-cleared");
    return null;
  },
  get_usage_stats: (_a, c) => c.backend.stats,
  get_onboarding_state: (_a, c) => ({
    completed: c.backend.onboardingCompleted,
    hasInstalledModel: c.backend.onboardingCompleted,
    activeProfile: c.backend.settings.whisperModelProfile,
    recommendedProfile: "small",
  }),
  complete_onboarding: (a, c) => {
    c.backend.onboardingCompleted = true;
    c.backend.settings = { ...c.backend.settings, whisperModelProfile: a.profile };
    c.broadcast("settings-updated", c.backend.settings);
    return { completed: true, hasInstalledModel: true, activeProfile: a.profile, recommendedProfile: "small" };
  },
  get_whisper_model_options: (_a, c) => modelOptions(c.backend),
  download_whisper_model: (_a, c) => modelOptions(c.backend),
  list_microphones: () => [{ id: "default", name: "System default", isDefault: true }],
  test_microphone: () => null,
  get_app_data_dir: (_a, c) => c.backend.appDataDir,
  open_logs_dir: () => null,
  save_text_file: () => null,
  transcribe_audio_file: () => ({ text: "", wordCount: 0, durationMs: 0 }),
  toggle_recording: (_a, c) => {
    const s = c.backend.appState.status;
    if (s === "transcribing") return null;
    c.backend.appState = { ...c.backend.appState, status: s === "recording" ? "transcribing" : "recording" };
    c.broadcast("state-changed", c.backend.appState);
    return null;
  },
  hide_overlay_for_minutes: (a, c) => {
    const s = c.backend.appState.status;
    if (s !== "recording" && s !== "transcribing") c.backend.hiddenForMinutes = Number(a.minutes);
    return null;
  },
  quit_app: (_a, c) => {
    c.backend.quitRequested = true;
    return null;
  },
};

const frameworkCommands: FrameworkHandlers = {
  "plugin:app|version": (_a, c) => c.backend.version,
  "plugin:updater|check": (_a, c) => c.backend.update,
  "plugin:updater|download_and_install": () => null,
  "plugin:process|restart": (_a, c) => {
    c.backend.restartRequested = true;
    return null;
  },
  "plugin:dialog|open": (_a, c) => c.backend.dialogPath,
};

const builtIn = { ...programCommands, ...frameworkCommands } as unknown as Record<string, MockHandler>;

function modelOptions(b: MockBackend): CommandAnswer<"get_whisper_model_options"> {
  const files = { small: "ggml-base.bin", medium: "ggml-small.bin", large: "ggml-large-v3-turbo-q5_0.bin" } as const;
  return {
    activeProfile: b.settings.whisperModelProfile,
    recommendedProfile: "small",
    recommendationReason: "Recommended for this machine.",
    options: (["small", "medium", "large"] as const).map((profile) => ({
      profile,
      filename: files[profile],
      available: profile === b.settings.whisperModelProfile,
      recommended: profile === "small",
      note: "",
      status: profile === b.settings.whisperModelProfile ? "installed" : "missing",
    })),
  };
}

interface RelayMessage {
  kind: "event";
  /** Target label, or null for every window. */
  target: string | null;
  event: string;
  payload: unknown;
}

/** Installs the stand-in as `window.__TAVRIN__` and hands back its controls. */
export function installMockBridge(options: MockOptions = {}): MockControl {
  const label = options.label ?? "main";
  const backend = newBackend(options.backend);
  const calls: MockCall[] = [];
  const delivered: MockEvent[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const responses = new Map(Object.entries(options.responses ?? {}));
  const handlers = new Map<string, MockHandler>(Object.entries({ ...builtIn, ...(options.handlers ?? {}) }));
  const windows = new Map<string, MockWindow>();
  for (const l of options.windows ?? ["main", "overlay"]) {
    windows.set(l, {
      label: l,
      visible: l === "main",
      minimized: false,
      focused: l === "main",
      maximized: false,
      width: l === "overlay" ? 220 : 900,
      height: l === "overlay" ? 52 : 620,
    });
  }
  const channel =
    options.channel && typeof BroadcastChannel !== "undefined" ? new BroadcastChannel(options.channel) : null;

  const deliver = (event: string, payload: unknown) => {
    delivered.push({ event, payload: clone(payload), at: performance.now() });
    for (const h of Array.from(listeners.get(event) ?? [])) {
      try {
        h(clone(payload));
      } catch (e) {
        console.error(e);
      }
    }
  };

  const broadcast = (event: string, payload: unknown = null) => {
    channel?.postMessage({ kind: "event", target: null, event, payload } satisfies RelayMessage);
    deliver(event, payload);
  };

  const emitTo = (target: string, event: string, payload: unknown) => {
    if (target === label) deliver(event, payload);
    else channel?.postMessage({ kind: "event", target, event, payload } satisfies RelayMessage);
  };

  if (channel) {
    channel.onmessage = (e: MessageEvent<RelayMessage>) => {
      const m = e.data;
      if (m?.kind === "event" && (m.target === null || m.target === label)) deliver(m.event, m.payload);
    };
  }

  const ctx: MockContext = { label, backend, broadcast };

  const answer = (cmd: string, args: Record<string, unknown>): unknown => {
    if (cmd.startsWith("plugin:")) {
      if (!isFrameworkCommand(cmd)) throw `Command ${cmd} not found`;
      if (!allowed(cmd, label)) throw `Command ${cmd} not allowed by ACL`;
      if (cmd === "plugin:event|emit_to") {
        emitTo(String(args.target), String(args.event), args.payload ?? null);
        return null;
      }
      if (cmd === "plugin:window|get_all_windows") return Array.from(windows.keys());
      const op = cmd.startsWith("plugin:window|") ? windowOps[cmd.slice("plugin:window|".length) as WindowOp] : undefined;
      if (op && !handlers.has(cmd)) {
        const w = windows.get(String(args.label));
        if (!w) throw `window not found: ${String(args.label)}`;
        return op(w, args, w.label === label);
      }
    }
    const handler = handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args, ctx);
  };

  const bridge: NativeBridge = {
    label,
    invoke(cmd, args) {
      const safeArgs = clone(args ?? {});
      calls.push({ cmd, args: safeArgs, at: performance.now(), label });
      const canned = responses.get(cmd);
      const run = (): Promise<unknown> => {
        if (canned) {
          return "reject" in canned && canned.reject !== undefined
            ? Promise.reject(canned.reject)
            : Promise.resolve(clone(canned.value ?? null));
        }
        try {
          return Promise.resolve(answer(cmd, safeArgs)).then((v) => clone(v ?? null));
        } catch (e) {
          return Promise.reject(e);
        }
      };
      const delay = canned?.delayMs ?? 0;
      return delay > 0 ? new Promise((r) => setTimeout(r, delay)).then(run) : run();
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const own = (payload: unknown) => handler(payload);
      set.add(own);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(own);
      });
    },
  };

  window.__TAVRIN__ = bridge;

  return {
    label,
    calls,
    delivered,
    backend,
    windows,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    emit: (event, payload = null) => deliver(event, payload),
    broadcast,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    respond: (cmd, response) => {
      responses.set(cmd, response);
    },
    handle: (cmd, handler) => {
      responses.delete(cmd);
      handlers.set(cmd, handler);
    },
    uninstall: () => {
      channel?.close();
      listeners.clear();
      if (window.__TAVRIN__ === bridge) delete window.__TAVRIN__;
    },
  };
}
