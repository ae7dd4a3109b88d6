// Call functions for the native commands and subscription functions for the native events.
import { invoke, listen } from "./native";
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
  UsageStats,
  WhisperModelOptions,
} from "./types";

export const getAppState = () => invoke<AppState>("get_app_state");
export const toggleRecording = () => invoke<null>("toggle_recording");
export const transcribeAudioFile = (audioPath: string) =>
  invoke<FileTranscription>("transcribe_audio_file", { audioPath });
export const saveTextFile = (defaultFilename: string, text: string) =>
  invoke<null>("save_text_file", { defaultFilename, text });
export const testMicrophone = () => invoke<null>("test_microphone");
export const getSettings = () => invoke<Settings>("get_settings");
export const getOnboardingState = () => invoke<OnboardingState>("get_onboarding_state");
export const getWhisperModelOptions = () => invoke<WhisperModelOptions>("get_whisper_model_options");
export const downloadWhisperModel = (profile: ModelProfile) =>
  invoke<WhisperModelOptions>("download_whisper_model", { profile });
export const completeOnboarding = (profile: ModelProfile) =>
  invoke<OnboardingState>("complete_onboarding", { profile });
export const listMicrophones = () => invoke<MicrophoneInfo[]>("list_microphones");
export const updateSettings = (settings: Settings) => invoke<null>("update_settings", { settings });
export const getTransforms = () => invoke<Transforms>("get_transforms");
export const updateTransforms = (transforms: Transforms) => invoke<null>("update_transforms", { transforms });
export const getDictionaryEntries = () => invoke<DictionaryEntry[]>("get_dictionary_entries");
export const upsertDictionaryEntry = (entry: DictionaryEntry) => invoke<null>("upsert_dictionary_entry", { entry });
export const deleteDictionaryEntry = (id: string) => invoke<null>("delete_dictionary_entry", { id });
export const getSnippets = () => invoke<Snippet[]>("get_snippets");
export const upsertSnippet = (snippet: Snippet) => invoke<null>("upsert_snippet", { snippet });
export const deleteSnippet = (id: string) => invoke<null>("delete_snippet", { id });
export const getUsageStats = () => invoke<UsageStats>("get_usage_stats");
export const getRecentTranscripts = () => invoke<RecentTranscript[]>("get_recent_transcripts");
export const clearTranscriptHistory = () => invoke<null>("clear_transcript_history");
export const deleteRecentTranscript = (id: string) => invoke<null>("delete_recent_transcript", { id });
export const openLogsDir = () => invoke<null>("open_logs_dir");
export const getAppDataDir = () => invoke<string>("get_app_data_dir");

/** Ends a subscription. */
export type Unlisten = () => void;

export const onStateChanged = (handler: (state: AppState) => void) => listen<AppState>("state-changed", handler);
export const onSettingsUpdated = (handler: (settings: Settings) => void) =>
  listen<Settings>("settings-updated", handler);
export const onWhisperModelDownloadProgress = (handler: (progress: ModelDownloadProgress) => void) =>
  listen<ModelDownloadProgress>("whisper-model-download-progress", handler);
export const onTranscriptHistoryCleared = (handler: () => void) =>
  listen("transcript-history-cleared", () => handler());
export const onTranscriptHistoryUpdated = (handler: () => void) =>
  listen("transcript-history-updated", () => handler());
export const onNavigateTo = (handler: (path: string) => void) => listen<string>("navigate-to", handler);
