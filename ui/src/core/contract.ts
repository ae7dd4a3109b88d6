// The pages' contract with the native side: every command, framework command and event they use,
// with the shapes of arguments, answers and payloads. The call layer, the stand-in bridge and the
// native contract test (through contract/bridge-contract.json) all check against this table.
import type {
  AppState,
  DictionaryEntry,
  FileTranscription,
  MicrophoneInfo,
  ModelDownloadProgress,
  ModelProfile,
  OnboardingState,
  RecentTranscript,
  Settings,
  Snippet,
  Transforms,
  UpdateInfo,
  UsageStats,
  WhisperModelOptions,
} from "./types";

/** The shapes named in the tables, by the name the tables use. */
export interface Shapes {
  null: null;
  string: string;
  number: number;
  boolean: boolean;
  "string | null": string | null;
  "string[]": string[];
  unknown: unknown;
  ModelProfile: ModelProfile;
  AppState: AppState;
  Settings: Settings;
  Transforms: Transforms;
  Snippet: Snippet;
  "Snippet[]": Snippet[];
  DictionaryEntry: DictionaryEntry;
  "DictionaryEntry[]": DictionaryEntry[];
  "RecentTranscript[]": RecentTranscript[];
  UsageStats: UsageStats;
  "MicrophoneInfo[]": MicrophoneInfo[];
  OnboardingState: OnboardingState;
  WhisperModelOptions: WhisperModelOptions;
  FileTranscription: FileTranscription;
  ModelDownloadProgress: ModelDownloadProgress;
  "UpdateInfo | null": UpdateInfo | null;
  FileDialogOptions: FileDialogOptions;
}

export type ShapeName = keyof Shapes;

/** The open-file dialog's options as the framework reads them. */
export interface FileDialogOptions {
  multiple: boolean;
  directory: boolean;
  filters: { name: string; extensions: string[] }[];
}

type Table = Record<string, { args: Record<string, ShapeName>; answer: ShapeName }>;

/** The program's own commands that the pages call: argument keys with their shapes, and the answer. */
export const COMMANDS = {
  get_app_state: { args: {}, answer: "AppState" },
  toggle_recording: { args: {}, answer: "null" },
  transcribe_audio_file: { args: { audioPath: "string" }, answer: "FileTranscription" },
  save_text_file: { args: { defaultFilename: "string", text: "string" }, answer: "null" },
  test_microphone: { args: {}, answer: "null" },
  get_settings: { args: {}, answer: "Settings" },
  get_onboarding_state: { args: {}, answer: "OnboardingState" },
  get_whisper_model_options: { args: {}, answer: "WhisperModelOptions" },
  download_whisper_model: { args: { profile: "ModelProfile" }, answer: "WhisperModelOptions" },
  complete_onboarding: { args: { profile: "ModelProfile" }, answer: "OnboardingState" },
  list_microphones: { args: {}, answer: "MicrophoneInfo[]" },
  update_settings: { args: { settings: "Settings" }, answer: "null" },
  get_transforms: { args: {}, answer: "Transforms" },
  update_transforms: { args: { transforms: "Transforms" }, answer: "null" },
  get_dictionary_entries: { args: {}, answer: "DictionaryEntry[]" },
  upsert_dictionary_entry: { args: { entry: "DictionaryEntry" }, answer: "null" },
  delete_dictionary_entry: { args: { id: "string" }, answer: "null" },
  get_snippets: { args: {}, answer: "Snippet[]" },
  upsert_snippet: { args: { snippet: "Snippet" }, answer: "null" },
  delete_snippet: { args: { id: "string" }, answer: "null" },
  get_usage_stats: { args: {}, answer: "UsageStats" },
  get_recent_transcripts: { args: {}, answer: "RecentTranscript[]" },
  clear_transcript_history: { args: {}, answer: "null" },
  delete_recent_transcript: { args: { id: "string" }, answer: "null" },
  open_logs_dir: { args: {}, answer: "null" },
  get_app_data_dir: { args: {}, answer: "string" },
  hide_overlay_for_minutes: { args: { minutes: "number" }, answer: "null" },
  quit_app: { args: {}, answer: "null" },
} as const satisfies Table;

type WindowLabel = "main" | "overlay";
type FrameworkTable = Record<
  string,
  { args: Record<string, ShapeName>; answer: ShapeName; windows: readonly WindowLabel[]; grants: readonly WindowLabel[] }
>;

/**
 * The framework's commands that the pages and the injected page API call: the windows that call
 * each, and the windows the native grants let call it (those and maybe more).
 */
export const FRAMEWORK_COMMANDS = {
  "plugin:event|listen": { args: { event: "string" }, answer: "number", windows: ["main", "overlay"], grants: ["main", "overlay"] },
  "plugin:event|unlisten": { args: { event: "string", id: "number" }, answer: "null", windows: ["main", "overlay"], grants: ["main", "overlay"] },
  "plugin:event|emit_to": { args: { target: "string", event: "string", payload: "unknown" }, answer: "null", windows: ["overlay"], grants: ["main", "overlay"] },
  "plugin:window|start_dragging": { args: { label: "string" }, answer: "null", windows: ["main", "overlay"], grants: ["main", "overlay"] },
  "plugin:window|internal_toggle_maximize": { args: { label: "string" }, answer: "null", windows: ["main", "overlay"], grants: ["main", "overlay"] },
  "plugin:window|set_size": { args: { label: "string", width: "number", height: "number" }, answer: "null", windows: ["overlay"], grants: ["main", "overlay"] },
  "plugin:window|get_all_windows": { args: {}, answer: "string[]", windows: ["overlay"], grants: ["main", "overlay"] },
  "plugin:window|unminimize": { args: { label: "string" }, answer: "null", windows: ["overlay"], grants: ["overlay"] },
  "plugin:window|show": { args: { label: "string" }, answer: "null", windows: ["overlay"], grants: ["main", "overlay"] },
  "plugin:window|set_focus": { args: { label: "string" }, answer: "null", windows: ["overlay"], grants: ["main", "overlay"] },
  "plugin:window|minimize": { args: { label: "string" }, answer: "null", windows: ["main"], grants: ["main"] },
  "plugin:window|hide": { args: { label: "string" }, answer: "null", windows: ["main"], grants: ["main", "overlay"] },
  "plugin:dialog|open": { args: { options: "FileDialogOptions" }, answer: "string | null", windows: ["main"], grants: ["main"] },
  "plugin:app|version": { args: {}, answer: "string", windows: ["main"], grants: ["main", "overlay"] },
  "plugin:updater|check": { args: {}, answer: "UpdateInfo | null", windows: ["main"], grants: ["main"] },
  "plugin:updater|download_and_install": { args: {}, answer: "null", windows: ["main"], grants: ["main"] },
  "plugin:process|restart": { args: {}, answer: "null", windows: ["main"], grants: ["main"] },
} as const satisfies FrameworkTable;

/** The events the pages follow (and "navigate-to", which the overlay also sends), with their payloads. */
export const EVENTS = {
  "state-changed": "AppState",
  "settings-updated": "Settings",
  "whisper-model-download-progress": "ModelDownloadProgress",
  "transcript-history-cleared": "null",
  "transcript-history-updated": "null",
  "navigate-to": "string",
} as const satisfies Record<string, ShapeName>;

export type CommandName = keyof typeof COMMANDS;
export type FrameworkCommandName = keyof typeof FRAMEWORK_COMMANDS;
export type EventName = keyof typeof EVENTS;

type ArgsOf<T extends { args: Record<string, ShapeName> }> = { -readonly [K in keyof T["args"]]: Shapes[T["args"][K]] };

export type CommandArgs<K extends CommandName> = ArgsOf<(typeof COMMANDS)[K]>;
export type CommandAnswer<K extends CommandName> = Shapes[(typeof COMMANDS)[K]["answer"]];
export type FrameworkArgs<K extends FrameworkCommandName> = ArgsOf<(typeof FRAMEWORK_COMMANDS)[K]>;
export type FrameworkAnswer<K extends FrameworkCommandName> = Shapes[(typeof FRAMEWORK_COMMANDS)[K]["answer"]];
export type EventPayload<E extends EventName> = Shapes[(typeof EVENTS)[E]];

/** The contract as plain data: what contract/bridge-contract.json holds for the native test. */
export function describeContract() {
  return { commands: COMMANDS, frameworkCommands: FRAMEWORK_COMMANDS, events: EVENTS };
}
