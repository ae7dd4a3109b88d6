"""Another program holds the database locked through a whole dictation: the page keeps answering,
the correction of the dictionary still applies, the page says the text is not saved yet, and
once the lock is released the transcript is stored with the time it was dictated."""

import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""

# Installed on the main page: every text the error banner shows, in order.
BANNER_WATCHER = """
window.__bannersSeen = [];
const note = () => {
  const banner = document.querySelector('.error-banner');
  const text = banner ? banner.textContent : null;
  if (text && window.__bannersSeen[window.__bannersSeen.length - 1] !== text) window.__bannersSeen.push(text);
};
note();
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


class DatabaseLockedTest(unittest.TestCase):
    def test_a_dictation_while_the_file_is_locked_is_saved_once_it_is_released(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation("Hotkey watcher ready")
            entry = {"id": "d1", "phrase": "monde", "replacement": "univers", "caseSensitive": False}
            self.assertIn("ok", s.call("upsert_dictionary_entry", {"entry": entry}))
            s.driver.execute(BANNER_WATCHER)

            other = sqlite3.connect(os.path.join(s.data_dir, "tavrin.db"), timeout=10, isolation_level=None)
            try:
                other.execute("BEGIN EXCLUSIVE")
                locked_at = time.time()
                s.hold_shortcut_and_play(speech)
                # The dictation waits for the file twice (the dictionary, then its rows); the page
                # answers meanwhile.
                answered = []
                for _ in range(5):
                    started = time.monotonic()
                    s.call("get_app_state")
                    answered.append(time.monotonic() - started)
                    time.sleep(0.5)
                self.assertLess(max(answered), 1.0, f"get_app_state took {answered}")
                seen = wait_until(lambda: s.driver.execute("return window.__bannersSeen.join('\\n')"), 90,
                                  "the notice on the page")
                self.assertIn("pas encore enregistré", seen)
                self.assertIn("database is locked", seen)
            finally:
                released_at = time.time()
                other.execute("COMMIT")
                other.close()

            rows = s.wait_for_transcripts(1, "the transcript saved after the lock", timeout=90)
            self.assertIn("univers", rows[0]["text"])  # the last good copy of the dictionary applied
            self.assertNotIn("monde", rows[0]["text"])
            dictated_at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(locked_at - 1))
            saved_by = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(released_at))
            self.assertTrue(dictated_at <= rows[0]["createdAt"] < saved_by, (dictated_at, rows[0], saved_by))
            self.assertEqual([r[0] for r in s.usage_rows()], ["transcription_done"])
            self.assertIn("Failed to save a transcript or usage row: Database error: database is locked", s.log_text())
            self.assertIn("Saved 1 row(s) that could not be written before", s.log_text())
            self.assertFalse(os.path.exists(os.path.join(s.data_dir, "tavrin.db-unsaved.json")))
            s.wait_status("idle", timeout=30)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
