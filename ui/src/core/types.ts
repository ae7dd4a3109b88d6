// Records exchanged with the native side, as the pages read and send them.

export type AppStatus = "idle" | "recording" | "transcribing" | "done" | "error";

export interface AppState {
  status: AppStatus | string;
  lastTranscript: string | null;
  errorMessage: string | null;
}

export const initialAppState: AppState = { status: "idle", lastTranscript: null, errorMessage: null };

export interface Settings {
  hotkey: string;
  hotkeyMode: "toggle" | "ptt";
  language: string;
  vocabularyProfile: string;
  microphoneId: string;
  insertionMode: "direct" | "clipboard_only";
  sttBackend: "whisper_local";
  whisperModelProfile: "small" | "medium" | "large";
  autostart: boolean;
  muteSystemAudioDuringRecording: boolean;
  maxRecordingSecs: number;
  clipboardRestoreMs: number;
  appLanguage: string;
  overlayVisibility: "always" | "during_activity";
}

export interface Transforms {
  removeFiller: boolean;
  autoPunctuation: boolean;
  capitalizeSentences: boolean;
  fixSpelling: boolean;
  formatNumbers: boolean;
}

export interface Snippet {
  id: string;
  cue: string;
  aliases: string[];
  content: string;
  createdAt?: string;
  updatedAt?: string;
}

export interface DictionaryEntry {
  id: string;
  phrase: string;
  replacement: string;
  caseSensitive: boolean;
  createdAt?: string;
  updatedAt?: string;
}

export interface RecentTranscript {
  id: string;
  text: string;
  wordCount: number;
  durationMs: number;
  createdAt: string;
}

export interface RecentError {
  message: string;
  createdAt: string;
}

export interface DailyWords {
  date: string;
  words: number;
}

export interface UsageStats {
  totalSessions: number;
  totalWords: number;
  totalDurationMs: number;
  recentErrors: RecentError[];
  wordsPerDay: DailyWords[];
}

export interface MicrophoneInfo {
  id: string;
  name: string;
  isDefault: boolean;
}

export type ModelProfile = "small" | "medium" | "large";

export interface OnboardingState {
  completed: boolean;
  hasInstalledModel: boolean;
  activeProfile: ModelProfile;
  recommendedProfile: ModelProfile;
}

export interface WhisperModelOption {
  profile: ModelProfile;
  filename: string;
  available: boolean;
  recommended: boolean;
  note: string;
  status: "installed" | "missing";
}

export interface WhisperModelOptions {
  activeProfile: ModelProfile;
  recommendedProfile: ModelProfile;
  recommendationReason: string;
  options: WhisperModelOption[];
}

export interface ModelDownloadProgress {
  profile: ModelProfile;
  downloadedBytes: number;
  totalBytes: number | null;
  percent: number | null;
  status: "starting" | "downloading" | "complete" | "error";
  errorMessage: string | null;
}

export interface FileTranscription {
  text: string;
  wordCount: number;
  durationMs: number;
}

/** The framework's update record, as the update notice reads it. */
export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}
