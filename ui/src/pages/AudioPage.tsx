// The audio file page: choose a file, transcribe it locally, edit the text and save it as a text file.
import { useState } from "react";
import { saveTextFile, transcribeAudioFile } from "../core/api";
import { openFileDialog } from "../core/framework";
import { useTranslate } from "../core/language";
import { rejectionMessage, rejectionText } from "../core/native";
import { useWhileShown } from "../core/nativeQuery";
import { useTransientState } from "../core/transientState";
import { fileNameOf, proposedSaveName, shownSeconds, wordCount } from "./audioNames";

export const AUDIO_EXTENSIONS = ["wav", "mp3", "m4a", "aac", "flac", "ogg", "opus"];

type SaveState = "idle" | "saving" | "saved" | "error";

export function AudioPage() {
  const t = useTranslate();
  const whileShown = useWhileShown();
  const [path, setPath] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [transcribing, setTranscribing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [durationMs, setDurationMs] = useState<number | null>(null);
  const save = useTransientState<SaveState>("idle");

  const chooseFile = async () => {
    const chosen = openFileDialog([{ name: t("audio_file_filter"), extensions: AUDIO_EXTENSIONS }]).catch((e: unknown) => {
      console.error("open file dialog failed", e);
      return null;
    });
    const answer = await whileShown(chosen);
    if (answer === null) return;
    setPath(answer);
    setText("");
    setError(null);
    setDurationMs(null);
    save.set("idle");
  };

  const transcribe = async () => {
    if (path === null || transcribing) return;
    setTranscribing(true);
    setError(null);
    save.set("idle");
    await whileShown(transcribeAudioFile(path)).then(
      (result) => {
        setText(result.text);
        setDurationMs(result.durationMs);
      },
      (e: unknown) => setError(rejectionMessage(e)),
    );
    setTranscribing(false);
  };

  const saving = save.value === "saving";
  const download = async () => {
    if (text.trim() === "" || saving) return;
    save.set("saving");
    await whileShown(saveTextFile(proposedSaveName(path), text)).then(
      () => save.setFor("saved", 1800, "idle"),
      (e: unknown) => {
        if (rejectionText(e).includes("save_cancelled")) {
          save.set("idle");
        } else {
          console.error("save_text_file failed", e);
          save.set("error");
        }
      },
    );
  };

  const words = wordCount(text);
  return (
    <div className="page-inner audio-page">
      <h1 className="page-title">{t("audio_title")}</h1>
      <p className="page-subtitle">{t("audio_subtitle")}</p>
      <div className="audio-panel">
        <div className="audio-actions">
          <button type="button" className="btn btn-ghost" disabled={transcribing} onClick={chooseFile}>
            {t("audio_choose_file")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={path === null || transcribing}
            onClick={transcribe}
          >
            {transcribing ? t("audio_transcribing") : t("audio_transcribe")}
          </button>
        </div>
        <div className="audio-summary">
          <div className="audio-file">
            <div className="section-label">{t("audio_selected_file")}</div>
            <div className="audio-file-name" data-testid="audio-file-name">
              {path === null ? t("audio_no_file") : fileNameOf(path)}
            </div>
          </div>
          <div className="audio-chips">
            <span className="audio-chip" data-testid="audio-words">
              {words} {words > 1 ? t("scratchpad_words") : t("scratchpad_word")}
            </span>
            {durationMs !== null && (
              <span className="audio-chip" data-testid="audio-seconds">
                {shownSeconds(durationMs)}s
              </span>
            )}
          </div>
        </div>
        {error !== null && <div className="error-banner">{error}</div>}
        <textarea
          className="audio-text"
          value={text}
          disabled={transcribing}
          placeholder={transcribing ? t("audio_placeholder_processing") : t("audio_placeholder")}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="audio-footer">
          <span className="text-muted audio-note">{t("audio_quality_note")}</span>
          <button type="button" className="btn btn-ghost" disabled={text.trim() === "" || saving} onClick={download}>
            {saving ? t("settings_saving") : t("audio_download")}
          </button>
          {save.value === "saved" && (
            <span className="save-indicator save-indicator--saved">{t("settings_saved")}</span>
          )}
          {save.value === "error" && (
            <span className="save-indicator save-indicator--error">{t("settings_error_saving")}</span>
          )}
        </div>
      </div>
    </div>
  );
}
