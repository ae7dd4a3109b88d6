// The paste of a dictated text over the fake clipboard and key injector, on test time.
#include "dictation/insertion.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_key_injector.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using platform::ClipboardFailure;
using platform::FakeClipboard;
using platform::FakeKeyInjector;
using platform::KeyRecord;
using testing::CapturedLog;

// Test time: sleeps move the clock and are kept; a hook may act at each sleep.
class TestWaits final : public InsertionWaits {
 public:
  uint64_t monotonic_ms() override { return now; }
  void sleep(std::chrono::milliseconds d) override {
    sleeps.push_back(static_cast<uint64_t>(d.count()));
    now += static_cast<uint64_t>(d.count());
    if (on_sleep) on_sleep(static_cast<uint64_t>(d.count()));
  }
  uint64_t now = 1000;
  std::vector<uint64_t> sleeps;
  std::function<void(uint64_t)> on_sleep;
};

struct InsertionFixture : ::testing::Test {
  TestWaits waits;
  FakeClipboard clipboard{[this] { return waits.now; }};
  FakeKeyInjector keys;
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  InsertionDevices devices{clipboard, keys, waits};

  std::vector<std::vector<KeyRecord>> paste_once() const {
    return {std::vector<KeyRecord>(platform::kPasteKeys.begin(), platform::kPasteKeys.end())};
  }
};

TEST_F(InsertionFixture, PasteKeysAreControlVDownThenUp) {
  const std::vector<KeyRecord> expected = {{0x11, 0}, {0x56, 0}, {0x56, 2}, {0x11, 2}};
  EXPECT_EQ(std::vector<KeyRecord>(platform::kPasteKeys.begin(), platform::kPasteKeys.end()), expected);
}

TEST_F(InsertionFixture, ClipboardOnlyLeavesTheTextAndSendsNothing) {
  clipboard.put_external_text("earlier");
  ASSERT_TRUE(insert_text("bonjour ", InsertionMode::ClipboardOnly, 500, devices).ok());
  EXPECT_EQ(clipboard.text(), "bonjour ");
  EXPECT_EQ(clipboard.calls(), std::vector<std::string>{"set:bonjour "});
  EXPECT_TRUE(keys.sends().empty());
  EXPECT_TRUE(waits.sleeps.empty());
}

TEST_F(InsertionFixture, ClipboardOnlyPutFailureIsAClipboardError) {
  clipboard.set_set_failure(platform::to_clipboard_error(ClipboardFailure::Unknown,
                                                         platform::kClipboardSetFailedDescription));
  Status s = insert_text("x", InsertionMode::ClipboardOnly, 500, devices);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(),
            "Clipboard error: Unknown error while interacting with the clipboard: Could not place the specified "
            "text to the clipboard");
}

TEST_F(InsertionFixture, DirectPastesOnceAndRestoresTheEarlierTextAfterTheDelay) {
  clipboard.put_external_text("earlier");
  std::optional<std::string> at_paste;
  keys.on_send([&](auto) { at_paste = clipboard.text(); });
  ASSERT_TRUE(insert_text("bonjour ", InsertionMode::Direct, 500, devices).ok());
  EXPECT_EQ(at_paste, "bonjour ");
  EXPECT_EQ(keys.sends(), paste_once());
  EXPECT_EQ(clipboard.text(), "earlier");
  EXPECT_EQ(waits.sleeps, std::vector<uint64_t>{500});
  EXPECT_TRUE(log->contains("Direct paste attempted once via clipboard shortcut (7 chars)"));
}

TEST_F(InsertionFixture, RestoreDelayIsClamped) {
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 150}, {149, 150}, {500, 500}, {3000, 3000}, {10'000, 3000}};
  for (auto [asked, waited] : cases) {
    TestWaits w;
    FakeClipboard cb;
    FakeKeyInjector k;
    cb.put_external_text("earlier");
    ASSERT_TRUE(insert_text("t", InsertionMode::Direct, asked, {cb, k, w}).ok());
    EXPECT_EQ(w.sleeps, std::vector<uint64_t>{waited}) << asked;
    EXPECT_EQ(cb.text(), "earlier");
  }
}

TEST_F(InsertionFixture, EveryFormOfTheEarlierEntryComesBack) {
  using Item = platform::ClipboardItem;
  const std::vector<std::vector<Item>> entries = {
      {{"UTF8_STRING", "UTF8_STRING", 8, "earlier"}, {"text/html", "text/html", 8, "<b>earlier</b>"}},
      {{"image/png", "image/png", 8, std::string("\x89PNG\0\xFF", 6)}},
  };
  for (const auto& entry : entries) {
    clipboard.put_external_contents(entry);
    ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
    EXPECT_EQ(clipboard.contents(), entry);
  }
  EXPECT_EQ(keys.sends().size(), 2u);
  EXPECT_EQ(waits.sleeps, (std::vector<uint64_t>{500, 500}));
}

TEST_F(InsertionFixture, AnEntryOverTheSaveLimitKeepsOnlyItsText) {
  clipboard.put_external_contents({{"UTF8_STRING", "UTF8_STRING", 8, "earlier"}, {"image/png", "image/png", 8, "png"}});
  clipboard.answer_saves_over_limit(true);
  ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
  EXPECT_EQ(clipboard.contents(), (std::vector<platform::ClipboardItem>{{"UTF8_STRING", "UTF8_STRING", 8, "earlier"}}));
  EXPECT_TRUE(log->contains("Clipboard contents over the save limit (64 MiB or 2000 ms); only their text will be restored"));

  // Without a text, nothing is put back: the dictated text stays.
  clipboard.put_external_image();
  ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
  EXPECT_EQ(clipboard.text(), "texte");
  EXPECT_EQ(keys.sends().size(), 2u);
}

TEST_F(InsertionFixture, ContentionShorterThanTheWindowDelaysThePaste) {
  clipboard.put_external_text("earlier");
  clipboard.hold_after_next_set(45);
  const uint64_t start = waits.now;
  uint64_t pasted_at = 0;
  keys.on_send([&](auto) { pasted_at = waits.now; });
  ASSERT_TRUE(insert_text("ok", InsertionMode::Direct, 150, devices).ok());
  EXPECT_EQ(pasted_at - start, 50u);  // polled every 10 ms until the other program let go
  EXPECT_EQ(clipboard.text(), "earlier");
}

TEST_F(InsertionFixture, ContentionPast300msGivesPasteUnavailable) {
  clipboard.put_external_text("earlier");
  clipboard.hold_after_next_set(400);
  const uint64_t start = waits.now;
  Status s = insert_text("dictée", InsertionMode::Direct, 500, devices);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::PasteUnavailable);
  EXPECT_EQ(s.error().display(),
            "Direct paste unavailable: Clipboard text was not confirmed before sending paste shortcut");
  EXPECT_EQ(waits.now - start, 300u);
  EXPECT_EQ(clipboard.reads(), 1 + 30);  // the save, then reads at 0, 10, ..., 290 ms
  EXPECT_TRUE(keys.sends().empty());
  EXPECT_EQ(clipboard.text(), "dictée");  // not restored
}

TEST_F(InsertionFixture, ConfirmationIgnoresOtherTextsAndFailedReads) {
  clipboard.put_external_text("earlier");
  clipboard.script_reads({std::string("stale"), platform::to_clipboard_error(ClipboardFailure::Occupied)});
  ASSERT_TRUE(insert_text("neuf", InsertionMode::Direct, 150, devices).ok());
  EXPECT_EQ(waits.sleeps, (std::vector<uint64_t>{10, 10, 150}));
  EXPECT_EQ(keys.sends().size(), 1u);
}

TEST_F(InsertionFixture, ShortKeySendIsAKeyInjectionErrorWithTheXErrorCode) {
  clipboard.put_external_text("earlier");
  keys.set_result(platform::KeySendResult{2, 5});
  Status s = insert_text("texte", InsertionMode::Direct, 500, devices);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "XTest key injection failed: X error 5");
  EXPECT_EQ(keys.sends().size(), 1u);
  EXPECT_EQ(clipboard.text(), "texte");
  EXPECT_TRUE(waits.sleeps.empty());
}

TEST_F(InsertionFixture, DirectPutFailureEndsWithoutPasteOrRestore) {
  clipboard.put_external_text("earlier");
  clipboard.script_set_failures({platform::to_clipboard_error(ClipboardFailure::Occupied)});
  Status s = insert_text("texte", InsertionMode::Direct, 500, devices);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(),
            "Clipboard error: The native clipboard is not accessible due to being held by another party.");
  EXPECT_TRUE(keys.sends().empty());
  EXPECT_EQ(clipboard.text(), "earlier");
}

TEST_F(InsertionFixture, FailedRestoreIsAWarningAndStillSuccess) {
  clipboard.put_external_text("earlier");
  clipboard.script_set_failures({std::nullopt, platform::to_clipboard_error(ClipboardFailure::Occupied)});
  ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
  EXPECT_EQ(clipboard.text(), "texte");
  EXPECT_TRUE(log->contains("Failed to restore clipboard after direct paste: Clipboard error: The native clipboard"));
}

TEST_F(InsertionFixture, WhatTheUserCopiesDuringTheDelayIsKept) {
  clipboard.put_external_text("earlier");
  waits.on_sleep = [&](uint64_t ms) {
    if (ms == 500) clipboard.put_external_text("copied meanwhile");
  };
  ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
  EXPECT_EQ(clipboard.text(), "copied meanwhile");

  waits.on_sleep = [&](uint64_t ms) {
    if (ms == 500) clipboard.put_external_image();
  };
  clipboard.put_external_text("earlier");
  ASSERT_TRUE(insert_text("texte", InsertionMode::Direct, 500, devices).ok());
  EXPECT_TRUE(clipboard.holds_image());
}

TEST_F(InsertionFixture, CharacterCountIgnoresSurroundingWhiteSpace) {
  ASSERT_TRUE(insert_text("\u00e9\u00e9\u00e9\u00e9\u00e9 ", InsertionMode::Direct, 500, devices).ok());
  ASSERT_TRUE(insert_text("\u3000 a b\u00a0", InsertionMode::Direct, 500, devices).ok());
  EXPECT_TRUE(log->contains("(5 chars)"));
  EXPECT_TRUE(log->contains("(3 chars)"));
}

TEST(ClipboardTexts, EachFailureHasItsText) {
  const std::pair<ClipboardFailure, const char*> cases[] = {
      {ClipboardFailure::ContentNotAvailable,
       "The clipboard contents were not available in the requested format or the clipboard is empty."},
      {ClipboardFailure::NotSupported,
       "The selected clipboard is not supported with the current system configuration."},
      {ClipboardFailure::Occupied, "The native clipboard is not accessible due to being held by another party."},
  };
  for (auto [failure, text] : cases) {
    AppError e = platform::to_clipboard_error(failure);
    EXPECT_EQ(e.kind(), ErrorKind::Clipboard);
    EXPECT_EQ(e.text(), text);
  }
  EXPECT_EQ(platform::clipboard_failure_text(ClipboardFailure::Unknown, "boom"),
            "Unknown error while interacting with the clipboard: boom");
}

}  // namespace
}  // namespace tavrin
