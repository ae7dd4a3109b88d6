// What the dictation and audio tabs hold for one opening of the settings dialog: microphones, model options, downloads.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  downloadWhisperModel,
  getWhisperModelOptions,
  listMicrophones,
  onWhisperModelDownloadProgress,
  testMicrophone,
} from "../core/api";
import { rejectionText } from "../core/native";
import { useTransientState, type TransientState } from "../core/transientState";
import type {
  MicrophoneInfo,
  ModelDownloadProgress,
  ModelProfile,
  Settings,
  WhisperModelOptions,
} from "../core/types";
import { useSubscription } from "../core/useSubscription";

export type MicTestState = "idle" | "testing" | "ok" | "error";
type ProgressMap = Partial<Record<string, ModelDownloadProgress>>;

export interface DictationAudioState {
  microphones: MicrophoneInfo[];
  menuOpen: boolean;
  setMenuOpen(open: boolean): void;
  scanning: boolean;
  test: TransientState<MicTestState>;
  modelOptions: WhisperModelOptions | null;
  progress: ProgressMap;
  downloading: ModelProfile | null;
  refresh(): void;
  runTest(): void;
  chooseProfile(profile: ModelProfile): void;
}

export interface DialogHooks {
  /** The settings copy as it stands now (absent until loaded). */
  copy(): Settings | null;
  /** The dialog's change operation: one field of the copy replaced, then autosaved. */
  change<K extends keyof Settings>(field: K, value: Settings[K]): void;
  /** Writes the dialog's error text; null clears it. */
  setError(text: string | null): void;
  /** False once the dialog has closed. */
  alive(): boolean;
}

/** The map with the profile's download ended as given, keeping the byte counts it reached. */
function withDownloadEnded(
  map: ProgressMap,
  profile: ModelProfile,
  ending: Pick<ModelDownloadProgress, "percent" | "status" | "errorMessage">,
): ProgressMap {
  const before = map[profile];
  return {
    ...map,
    [profile]: { profile, downloadedBytes: before?.downloadedBytes ?? 0, totalBytes: before?.totalBytes ?? null, ...ending },
  };
}

export function useDictationAudioState(hooks: DialogHooks): DictationAudioState {
  const [microphones, setMicrophones] = useState<MicrophoneInfo[]>([]);
  const [menuOpen, setMenuOpen] = useState(false);
  const [scanning, setScanning] = useState(false);
  const test = useTransientState<MicTestState>("idle");
  const { set: setTest, setFor: setTestFor } = test;
  const [modelOptions, setModelOptions] = useState<WhisperModelOptions | null>(null);
  const [progress, setProgress] = useState<ProgressMap>({});
  const [downloading, setDownloading] = useState<ModelProfile | null>(null);
  const downloadingRef = useRef<ModelProfile | null>(null);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  useEffect(() => {
    const h = hooksRef.current;
    listMicrophones().then(
      (list) => {
        if (h.alive()) setMicrophones(list);
      },
      (e: unknown) => console.error("list_microphones failed", e),
    );
    getWhisperModelOptions().then(
      (options) => {
        if (h.alive()) setModelOptions(options);
      },
      (e: unknown) => console.error("get_whisper_model_options failed", e),
    );
  }, []);

  useSubscription(onWhisperModelDownloadProgress, (p: ModelDownloadProgress) => {
    setProgress((map) => ({ ...map, [p.profile]: p }));
  });

  const refresh = useCallback(() => {
    const h = hooksRef.current;
    setScanning(true);
    h.setError(null);
    listMicrophones()
      .then(
        (list) => {
          if (h.alive()) setMicrophones(list);
        },
        (e: unknown) => {
          if (h.alive()) h.setError(rejectionText(e));
        },
      )
      .finally(() => {
        if (h.alive()) setScanning(false);
      });
  }, []);

  const runTest = useCallback(() => {
    const h = hooksRef.current;
    setTest("testing");
    h.setError(null);
    testMicrophone().then(
      () => {
        if (h.alive()) setTestFor("ok", 1800, "idle");
      },
      (e: unknown) => {
        if (!h.alive()) return;
        setTest("error");
        h.setError(rejectionText(e));
      },
    );
  }, [setTest, setTestFor]);

  const chooseProfile = useCallback(
    (profile: ModelProfile) => {
      const h = hooksRef.current;
      if (h.copy() === null || downloadingRef.current !== null) return;
      const option = modelOptions?.options.find((o) => o.profile === profile);
      if (option?.available) {
        h.change("whisperModelProfile", profile);
        return;
      }
      downloadingRef.current = profile;
      setDownloading(profile);
      h.setError(null);
      downloadWhisperModel(profile)
        .then(
          (options) => {
            if (!h.alive()) return;
            setModelOptions(options);
            setProgress((map) => withDownloadEnded(map, profile, { percent: 100, status: "complete", errorMessage: null }));
            h.change("whisperModelProfile", profile);
          },
          (e: unknown) => {
            if (!h.alive()) return;
            const text = rejectionText(e);
            setProgress((map) =>
              withDownloadEnded(map, profile, { percent: map[profile]?.percent ?? null, status: "error", errorMessage: text }),
            );
            h.setError(text);
          },
        )
        .finally(() => {
          downloadingRef.current = null;
          if (h.alive()) setDownloading(null);
        });
    },
    [modelOptions],
  );

  return {
    microphones,
    menuOpen,
    setMenuOpen,
    scanning,
    test,
    modelOptions,
    progress,
    downloading,
    refresh,
    runTest,
    chooseProfile,
  };
}
