// Call functions for the native commands and subscription functions for the native events,
// each checked against the contract's name, argument keys and answer.
import {
  type CommandAnswer,
  type CommandArgs,
  type CommandName,
  type EventName,
  type EventPayload,
  type FrameworkAnswer,
  type FrameworkArgs,
  type FrameworkCommandName,
} from "./contract";
import { invoke, listen } from "./native";
import type { ModelProfile } from "./types";

type ArgList<A> = keyof A extends never ? [] : [args: A];

/** Calls one of the program's commands with exactly its contract's arguments. */
export function call<K extends CommandName>(cmd: K, ...args: ArgList<CommandArgs<K>>): Promise<CommandAnswer<K>> {
  return invoke<CommandAnswer<K>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}

/** Calls one of the framework's commands named in the contract. */
export function callFramework<K extends FrameworkCommandName>(
  cmd: K,
  ...args: ArgList<FrameworkArgs<K>>
): Promise<FrameworkAnswer<K>> {
  return invoke<FrameworkAnswer<K>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}

/** Follows one of the contract's events; the handler receives the payload alone. */
export function subscribe<E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void) {
  return listen<EventPayload<E>>(event, handler);
}

export const getAppState = () => call("get_app_state");
export const toggleRecording = () => call("toggle_recording");
export const transcribeAudioFile = (audioPath: string) => call("transcribe_audio_file", { audioPath });
export const saveTextFile = (defaultFilename: string, text: string) => call("save_text_file", { defaultFilename, text });
export const testMicrophone = () => call("test_microphone");
export const getSettings = () => call("get_settings");
export const getOnboardingState = () => call("get_onboarding_state");
export const getWhisperModelOptions = () => call("get_whisper_model_options");
export const downloadWhisperModel = (profile: ModelProfile) => call("download_whisper_model", { profile });
export const completeOnboarding = (profile: ModelProfile) => call("complete_onboarding", { profile });
export const listMicrophones = () => call("list_microphones");
export const updateSettings = (settings: CommandArgs<"update_settings">["settings"]) => call("update_settings", { settings });
export const getTransforms = () => call("get_transforms");
export const updateTransforms = (transforms: CommandArgs<"update_transforms">["transforms"]) =>
  call("update_transforms", { transforms });
export const getDictionaryEntries = () => call("get_dictionary_entries");
export const upsertDictionaryEntry = (entry: CommandArgs<"upsert_dictionary_entry">["entry"]) =>
  call("upsert_dictionary_entry", { entry });
export const deleteDictionaryEntry = (id: string) => call("delete_dictionary_entry", { id });
export const getSnippets = () => call("get_snippets");
export const upsertSnippet = (snippet: CommandArgs<"upsert_snippet">["snippet"]) => call("upsert_snippet", { snippet });
export const deleteSnippet = (id: string) => call("delete_snippet", { id });
export const getUsageStats = () => call("get_usage_stats");
export const getRecentTranscripts = () => call("get_recent_transcripts");
export const clearTranscriptHistory = () => call("clear_transcript_history");
export const deleteRecentTranscript = (id: string) => call("delete_recent_transcript", { id });
export const openLogsDir = () => call("open_logs_dir");
export const getAppDataDir = () => call("get_app_data_dir");
export const hideOverlayForMinutes = (minutes: number) => call("hide_overlay_for_minutes", { minutes });
export const quitApp = () => call("quit_app");

/** Ends a subscription. */
export type Unlisten = () => void;

export const onStateChanged = (handler: (state: EventPayload<"state-changed">) => void) =>
  subscribe("state-changed", handler);
export const onSettingsUpdated = (handler: (settings: EventPayload<"settings-updated">) => void) =>
  subscribe("settings-updated", handler);
export const onWhisperModelDownloadProgress = (
  handler: (progress: EventPayload<"whisper-model-download-progress">) => void,
) => subscribe("whisper-model-download-progress", handler);
export const onTranscriptHistoryCleared = (handler: () => void) => subscribe("transcript-history-cleared", () => handler());
export const onTranscriptHistoryUpdated = (handler: () => void) => subscribe("transcript-history-updated", () => handler());
export const onNavigateTo = (handler: (path: string) => void) => subscribe("navigate-to", handler);
