"""A dictionary correction and a snippet, added on their pages, change the next dictation's text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_harness import E2ESession, wait_until  # noqa: E402

BINARY = MODEL_WRITER = ""

FIND = """
const [selector, labels] = arguments;
return [...document.querySelectorAll(selector)].find(e => !labels.length ||
    labels.includes(e.getAttribute('aria-label')) || labels.includes(e.textContent.trim())) || null;
"""


class DictionarySnippetTest(unittest.TestCase):
    def element(self, s, selector, labels=()):
        found = wait_until(lambda: s.driver.execute(FIND, [selector, list(labels)]), 15, f"{selector} {labels}")
        return next(iter(found.values()))

    def click(self, s, selector, labels=()):
        s.driver.click(self.element(s, selector, labels))

    def type_into(self, s, selector, text):
        s.driver.request("POST", f"/element/{self.element(s, selector)}/value", {"text": text})

    def test_dictionary_entry_and_snippet_change_the_text(self):
        with E2ESession(BINARY, MODEL_WRITER) as s:
            speech = s.prepare_dictation("Hotkey watcher ready")

            s.driver.execute("location.hash = '#/dictionary'")
            self.click(s, "button.btn-primary", ["Ajouter un mot", "Add word"])
            self.type_into(s, "input.form-input[placeholder='ex. jey es on'], "
                              "input.form-input[placeholder='e.g. jey es on']", "monde")
            self.type_into(s, "input.form-input[placeholder='ex. JSON'], input.form-input[placeholder='e.g. JSON']",
                           "univers")
            self.click(s, "button.btn-primary", ["Enregistrer", "Save"])
            wait_until(lambda: s.call("get_dictionary_entries")["ok"], 15, "the saved correction")

            s.driver.execute("location.hash = '#/snippets'")
            self.click(s, "button.btn-primary", ["Ajouter un extrait", "Add snippet"])
            self.type_into(s, "input.form-input", "bonjour")
            self.type_into(s, "textarea.snippet-content-input", "Salut la compagnie")
            self.click(s, "button.btn-primary", ["Enregistrer", "Save"])
            wait_until(lambda: s.call("get_snippets")["ok"], 15, "the saved snippet")

            s.hold_shortcut_and_play(speech)
            s.wait_for_transcripts(1, "the transcript")
            text = s.call("get_recent_transcripts")["ok"][0]["text"]
            self.assertIn("univers", text)
            self.assertNotIn("monde", text)
            self.assertIn("Salut la compagnie", text)
            self.assertNotIn("onjour", text)


if __name__ == "__main__":
    BINARY, MODEL_WRITER = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
