"""Audio files on the audio page: a WAV and an MP3 made here are chosen through the open dialog,
transcribed, and the text saved through the save dialog, both dialogs answered from the queue
file the program reads in place of the user (TAVRIN_DIALOG_ANSWERS)."""

import os
import re
import subprocess
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import DICTATED, FIND_BUTTON, PILL_WATCHER, E2ESession, wait_until  # noqa: E402
import owned_processes  # noqa: E402

BINARY = MODEL_WRITER = ""

# Every save indicator the page shows, in order (the saved one stays only 1.8 s).
SAVE_WATCHER = """
window.__saveSeen = [];
new MutationObserver(records => {
  for (const r of records) for (const n of r.addedNodes) {
    if (n.nodeType === 1 && n.classList.contains('save-indicator')) window.__saveSeen.push(n.className);
  }
}).observe(document.body, {subtree: true, childList: true});
"""

PAGE = """
const area = document.querySelector('textarea.audio-text');
const seconds = document.querySelector('[data-testid=audio-seconds]');
return {file: document.querySelector('[data-testid=audio-file-name]').textContent,
        text: area.value, disabled: area.disabled, seconds: seconds ? seconds.textContent : null,
        error: (document.querySelector('.error-banner') || {}).textContent || null};
"""

CHOOSE = ["Choisir un fichier", "Choose file"]
TRANSCRIBE = ["Transcrire", "Transcribe"]
DOWNLOAD = ["Telecharger .txt", "Download .txt"]


class AudioFileTest(unittest.TestCase):
    def answer(self, line):
        """Queues the next dialog's answer; the program takes it when the dialog opens."""
        with open(self.answers, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def answered(self):
        with open(self.answers, encoding="utf-8") as f:
            return f.read() == ""

    def transcribe(self, s, audio):
        name = os.path.basename(audio)
        self.answer(audio)
        s.click_button("button.btn-ghost:not([disabled])", CHOOSE)
        s.driver.wait_for(f"return document.querySelector('[data-testid=audio-file-name]').textContent === '{name}'",
                          timeout=15)
        s.click_button("button.btn-primary:not([disabled])", TRANSCRIBE)
        page = wait_until(lambda: (lambda p: p if p["text"] and not p["disabled"] or p["error"] else None)(
            s.driver.execute(PAGE)), 150, f"the transcript of {name}")
        self.assertIsNone(page["error"], name)
        self.assertIn(DICTATED, page["text"], name)
        self.assertRegex(page["seconds"] or "", r"^[1-9][0-9]*s$")
        s.wait_status("idle", timeout=15)
        self.assertEqual(s.call("get_app_state")["ok"]["lastTranscript"], page["text"])
        return page["text"]

    def save(self, s, answer):
        seen = len(s.driver.execute("return window.__saveSeen"))
        self.answer(answer)
        s.click_button("button.btn-ghost:not([disabled])", DOWNLOAD)
        wait_until(lambda: self.answered(), 15, "the save dialog")
        # The download button comes back once the save is over.
        wait_until(lambda: s.driver.execute(FIND_BUTTON, ["button.btn-ghost:not([disabled])", DOWNLOAD]), 15,
                   "the end of the save")
        return wait_until(lambda: s.driver.execute("return window.__saveSeen")[seen:] or answer == "", 15,
                          "the save indicator")

    def test_wav_and_mp3_are_transcribed_and_saved(self):
        with E2ESession(BINARY, MODEL_WRITER, start=False) as s:
            root = s.desktop.root
            self.answers = os.path.join(root, "dialog-answers")
            open(self.answers, "w").close()
            s.env["TAVRIN_DIALOG_ANSWERS"] = self.answers
            wav = os.path.join(root, "réunion.wav")
            owned_processes.run(["espeak-ng", "-v", "fr", "-w", wav,
                                 "Bonjour, voici le compte rendu de la réunion."],
                                check=True, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with wave.open(wav) as w:
                seconds = w.getnframes() / w.getframerate()
            # The MP3 in its most common form: stereo at 44.1 kHz.
            mp3 = os.path.join(root, "entretien.mp3")
            owned_processes.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", wav,
                                 "-ac", "2", "-ar", "44100", "-codec:a", "libmp3lame", "-b:a", "128k", mp3],
                                check=True, timeout=60)
            saved = os.path.join(root, "saved")
            os.makedirs(saved)

            s.start_app()
            s.finish_onboarding()
            s.to_window("overlay")
            s.driver.execute(PILL_WATCHER)
            s.to_window("main")
            s.click_button("a.rail-button", ["Audio"])
            s.driver.wait_for("return !!document.querySelector('textarea.audio-text')", timeout=15)
            s.driver.execute(SAVE_WATCHER)

            # WAV, saved under the proposed name in the chosen folder.
            text = self.transcribe(s, wav)
            seen = self.save(s, saved + "/")
            self.assertEqual(seen, ["save-indicator save-indicator--saved"])
            self.assertEqual(os.listdir(saved), ["réunion.txt"])
            with open(os.path.join(saved, "réunion.txt"), "rb") as f:
                self.assertEqual(f.read(), text.encode("utf-8"))  # as shown: UTF-8, no mark, untrimmed

            # MP3: the save dialog cancelled first (nothing written, nothing shown), then a path typed.
            text = self.transcribe(s, mp3)
            self.assertEqual(self.save(s, ""), True)
            self.assertEqual(s.driver.execute("return window.__saveSeen").count(
                "save-indicator save-indicator--saved"), 1)
            self.assertEqual(os.listdir(saved), ["réunion.txt"])
            target = os.path.join(saved, "entretien du mardi.txt")
            seen = self.save(s, target)
            self.assertEqual(seen, ["save-indicator save-indicator--saved"])
            with open(target, "rb") as f:
                self.assertEqual(f.read(), text.encode("utf-8"))

            history = s.call("get_recent_transcripts")["ok"]
            self.assertEqual(len(history), 2)
            self.assertTrue(all(DICTATED in h["text"] for h in history))
            self.assertEqual([r[0] for r in s.usage_rows()], ["transcription_done", "transcription_done"])
            # Both files reached the recogniser whole, at 16 kHz: the length it was given is the
            # sentence's (the MP3 adds at most a frame of padding).
            heard = [float(x) for x in re.findall(r"Transcribing ([0-9.]+)s \(language: fr, quality: high_beam\)",
                                                  s.log_text())]
            self.assertEqual(len(heard), 2, heard)
            for length in heard:
                self.assertAlmostEqual(length, seconds, delta=0.15)
            s.to_window("overlay")
            self.assertEqual(s.driver.execute("return window.__pillSeen"),
                             ["idle", "transcribing", "idle", "transcribing", "idle"])


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
