// Guards the settings change: bounds, storage, events and the shortcut handshake in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "dictation/speech_backend_cache.h"
#include "save_window_hook.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/storage_fixture.h"
#include "store_app.h"
#include "transcription/model_catalog.h"
#include "usecases/settings_commands.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::exec_sql;
using testing::query_text;
using testing::StoreApp;

Json settings_json(std::function<void(Settings&)> change = {}) {
  Settings s = default_settings();
  if (change) change(s);
  return to_json(s);
}

// A shortcut watcher stand-in: takes each request as it is sent and answers as told.
class WatcherStandIn final : public HotkeyService {
 public:
  enum class Behaviour { Succeed, Refuse, DropReply, NeverAnswer };

  explicit WatcherStandIn(Behaviour behaviour) : behaviour_(behaviour) {}

  bool send(HotkeyRequest request) override {
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(request.shortcut, request.mode);
    }
    switch (behaviour_) {
      case Behaviour::Succeed: request.reply.send(Status()); break;
      case Behaviour::Refuse: request.reply.send(AppError::hotkey("HotKey already registered")); break;
      case Behaviour::DropReply: break;
      case Behaviour::NeverAnswer: held_.push_back(std::move(request)); break;
    }
    return true;
  }

  std::vector<std::pair<std::string, HotkeyMode>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Behaviour behaviour_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, HotkeyMode>> requests_;
  std::vector<HotkeyRequest> held_;
};

struct SettingsApp : StoreApp {
  std::atomic<int> overlay_refreshes{0};
  SettingsApp() {
    register_settings_commands(fx.dispatcher);
    fx.app.refresh_overlay = [this](SharedRuntime::Guard&) { ++overlay_refreshes; };
  }
  void use_watcher(const std::shared_ptr<WatcherStandIn>& watcher) { fx.runtime->lock()->hotkey_service = watcher; }
  Settings current() { return fx.runtime->lock()->settings; }
  size_t settings_events() { return fx.framework.events_named("settings-updated").size(); }
  std::string row(const char* key) {
    return query_text(*db, std::string("SELECT value FROM settings WHERE key = '") + key + "'");
  }
};

TEST(SettingsCommandsTest, GetSettingsAnswersTheRecordAndEventCarriesTheSameText) {
  SettingsApp app;
  auto answer = app.call("get_settings");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json, to_json_text(to_json(default_settings())));

  auto updated = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.app_language = "en"; })}});
  ASSERT_TRUE(updated.resolved) << updated.json;
  EXPECT_EQ(updated.json, "null");
  auto events = app.fx.framework.events_named("settings-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, app.call("get_settings").json);
  EXPECT_EQ(app.current().app_language, "en");
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings WHERE value = 'en'"), "0");  // memory only
  EXPECT_EQ(app.overlay_refreshes, 1);
}

TEST(SettingsCommandsTest, BoundsAndFallbacksAreAppliedBeforeStoring) {
  struct Case {
    const char* field;
    Json sent;
    Json stored;
  };
  const Case cases[] = {
      {"maxRecordingSecs", 0u, 5u},
      {"maxRecordingSecs", 4u, 5u},
      {"maxRecordingSecs", 5u, 5u},
      {"maxRecordingSecs", 600u, 600u},
      {"maxRecordingSecs", 601u, 600u},
      {"maxRecordingSecs", 18446744073709551615ULL, 600u},
      {"clipboardRestoreMs", 149u, 150u},
      {"clipboardRestoreMs", 3001u, 3000u},
      {"vocabularyProfile", "Tech", "all"},
      {"vocabularyProfile", "", "all"},
      {"vocabularyProfile", "legal", "all"},
      {"vocabularyProfile", "product", "product"},
      {"vocabularyProfile", "general", "general"},
      {"microphoneId", "", "default"},
      {"microphoneId", " ", " "},
      {"hotkey", " CommandOrControl + SHIFT + SPACE ", "cmdorctrl+shift+space"},
      {"hotkey", "Ctrl+Alt+K", "control+alt+k"},
      {"language", "auto", "auto"},
      // What the engine reads: the code in any case, with or without its region.
      {"language", "FR", "fr"},
      {"language", "fr-FR", "fr"},
      {"language", "pt_BR", "pt"},
      {"language", "zh-Hant-TW", "zh"},
      {"language", "AUTO", "auto"},
  };
  for (const auto& c : cases) {
    SettingsApp app;
    Json sent = settings_json();
    sent[c.field] = c.sent;
    auto answer = app.call("update_settings", {{"settings", sent}});
    ASSERT_TRUE(answer.resolved) << c.field << " " << answer.json;
    EXPECT_EQ(app.call("get_settings").value()[c.field], c.stored) << c.field << " " << c.sent;
    EXPECT_EQ(to_json(load_settings(*app.db).value())[c.field], c.stored) << c.field << " " << c.sent;
  }
}

TEST(SettingsCommandsTest, EmptyShortcutIsRefusedAndNothingChanges) {
  for (const char* hotkey : {"", "   ", "+", " + + "}) {
    SettingsApp app;
    auto answer = app.call("update_settings", {{"settings", settings_json([&](Settings& s) {
                                                  s.hotkey = hotkey;
                                                  s.autostart = true;
                                                })}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error(), "Hotkey error: Shortcut cannot be empty") << hotkey;
    EXPECT_EQ(app.current(), default_settings());
    EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
    EXPECT_EQ(app.settings_events(), 0u);
  }
}

TEST(SettingsCommandsTest, FieldsOutOfBoundsAreRefusedAndNothingChanges) {
  struct Case {
    const char* field;
    std::string sent;
    std::string error;
  };
  const std::string huge(1 << 20, 'x');
  const Case cases[] = {
      {"language", huge, "Settings parse error: language is too long (1048576 bytes, at most 256)"},
      {"language", "xx", "Settings parse error: unknown transcription language \"xx\""},
      {"language", "xx-FR", "Settings parse error: unknown transcription language \"xx-FR\""},
      {"language", "fr-", "Settings parse error: unknown transcription language \"fr-\""},
      {"language", "fr-FR!", "Settings parse error: unknown transcription language \"fr-FR!\""},
      {"language", "", "Settings parse error: unknown transcription language \"\""},
      {"appLanguage", "de", "Settings parse error: unknown interface language \"de\""},
      {"appLanguage", huge, "Settings parse error: appLanguage is too long (1048576 bytes, at most 256)"},
      {"microphoneId", huge, "Settings parse error: microphoneId is too long (1048576 bytes, at most 256)"},
      {"hotkey", std::string(300, 'k'), "Settings parse error: hotkey is too long (300 bytes, at most 256)"},
      {"hotkey", "ctrl+ctrl+space", "Hotkey error: Shortcut repeats the modifier control"},
      {"hotkey", "control+cmdorctrl", "Hotkey error: Shortcut repeats the modifier cmdorctrl"},
      {"hotkey", "shift+super+command+k", "Hotkey error: Shortcut repeats the modifier command"},
      {"hotkey", "alt+a+b", "Hotkey error: Shortcut has more than one main key (a and b)"},
  };
  for (const auto& c : cases) {
    SettingsApp app;
    auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::Succeed);
    app.use_watcher(watcher);
    Json sent = settings_json([](Settings& s) { s.autostart = true; });
    sent[c.field] = c.sent;
    auto answer = app.call("update_settings", {{"settings", sent}});
    EXPECT_FALSE(answer.resolved) << c.field;
    EXPECT_EQ(answer.error(), c.error) << c.field;
    EXPECT_EQ(app.current(), default_settings()) << c.field;
    EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0") << c.field;
    EXPECT_TRUE(watcher->requests().empty()) << c.field;
    EXPECT_EQ(app.settings_events(), 0u) << c.field;
  }
  // The known codes and languages pass.
  SettingsApp app;
  auto ok = app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                            s.language = "yue";
                                            s.app_language = "fr";
                                            s.hotkey = "ctrl+alt+shift+super+f9";
                                          })}});
  EXPECT_TRUE(ok.resolved) << ok.json;
}

TEST(SettingsCommandsTest, AutostartThatCannotBeWrittenIsReportedAfterTheSave) {
  SettingsApp app;
  auto log = testing::CapturedLog::install();
  std::filesystem::create_directories(app.home.dir.path() / "config");
  std::ofstream(app.home.dir.path() / "config" / "autostart") << "a file where the folder goes";
  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.autostart = true; })}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_TRUE(log->contains("Failed to sync autostart: " + answer.error())) << answer.error();
  EXPECT_EQ(app.row("autostart"), "true");  // the settings themselves are saved and announced
  EXPECT_TRUE(app.current().autostart);
  EXPECT_EQ(app.settings_events(), 1u);
  log->uninstall();
}

TEST(SettingsCommandsTest, AnAnnouncementThatFailsIsLoggedAndTheChangeStands) {
  SettingsApp app;
  auto log = testing::CapturedLog::install();
  app.fx.framework.set_emit_fails(true);
  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.app_language = "en"; })}});
  EXPECT_TRUE(answer.resolved) << answer.json;
  EXPECT_TRUE(log->contains("Failed to emit settings-updated: emit failed"));
  EXPECT_EQ(app.current().app_language, "en");
  log->uninstall();
}

TEST(SettingsCommandsTest, UnreadableArgumentIsRefusedBeforeAnything) {
  SettingsApp app;
  auto missing = app.call("update_settings", Json::object());
  EXPECT_FALSE(missing.resolved);
  EXPECT_NE(missing.error().find("settings"), std::string::npos);
  Json bad = settings_json();
  bad.erase("language");
  auto wrong = app.call("update_settings", {{"settings", bad}});
  EXPECT_FALSE(wrong.resolved);
  EXPECT_NE(wrong.error().find("missing field `language`"), std::string::npos) << wrong.error();
  auto not_utf8 = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.microphone_id = "Mic \xC3("; })}});
  EXPECT_FALSE(not_utf8.resolved);
  EXPECT_NE(not_utf8.error().find("expected a string of valid UTF-8"), std::string::npos) << not_utf8.error();
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
  EXPECT_EQ(app.overlay_refreshes, 0);
}

TEST(SettingsCommandsTest, ChangedShortcutOrModeIsHandedToTheWatcher) {
  SettingsApp app;
  auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::Succeed);
  app.use_watcher(watcher);

  // Nothing changed: no request, yet everything is saved and announced again.
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json()}}).resolved);
  EXPECT_TRUE(watcher->requests().empty());
  EXPECT_EQ(app.settings_events(), 1u);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "12");

  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.hotkey = "Alt + F9"; })}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                           s.hotkey = "alt+f9";
                                           s.hotkey_mode = HotkeyMode::Toggle;
                                         })}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  auto requests = watcher->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::make_pair(std::string("alt+f9"), HotkeyMode::Ptt));
  EXPECT_EQ(requests[1], std::make_pair(std::string("alt+f9"), HotkeyMode::Toggle));
  EXPECT_EQ(app.row("hotkey"), "alt+f9");
  EXPECT_EQ(app.row("hotkey_mode"), "toggle");
}

TEST(SettingsCommandsTest, SameShortcutInAnotherWrittenFormIsSentAgain) {
  SettingsApp app;
  auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::Succeed);
  app.fx.runtime->lock()->settings.hotkey = "Ctrl+Shift+Space";  // as loaded at start-up
  app.use_watcher(watcher);
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                              s.hotkey = "Ctrl+Shift+Space";
                                            })}})
                  .resolved);
  ASSERT_EQ(watcher->requests().size(), 1u);
  EXPECT_EQ(watcher->requests()[0].first, "control+shift+space");
}

TEST(SettingsCommandsTest, WatcherFailuresRejectAndLeaveStateAndRowsAlone) {
  struct Case {
    WatcherStandIn::Behaviour behaviour;
    const char* text;
  };
  const Case cases[] = {
      {WatcherStandIn::Behaviour::Refuse, "Hotkey error: HotKey already registered"},
      {WatcherStandIn::Behaviour::DropReply, "Hotkey update timed out: channel is empty and sending half is closed"},
  };
  for (const auto& c : cases) {
    SettingsApp app;
    auto watcher = std::make_shared<WatcherStandIn>(c.behaviour);
    app.use_watcher(watcher);
    auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                                  s.hotkey = "alt+f9";
                                                  s.whisper_model_profile = WhisperModelProfile::Large;
                                                })}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(watcher->requests().size(), 1u);
    EXPECT_EQ(app.current(), default_settings());
    EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
    EXPECT_EQ(app.settings_events(), 0u);
    EXPECT_EQ(app.overlay_refreshes, 0);
  }
}

TEST(SettingsCommandsTest, ClosedWatcherChannelIsUnavailable) {
  SettingsApp app;
  auto mailbox = std::make_shared<HotkeyMailbox>();
  mailbox->close();  // nobody receives
  app.fx.runtime->lock()->hotkey_service = mailbox;
  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.hotkey = "alt+f9"; })}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Hotkey service unavailable: sending on a closed channel");
  EXPECT_EQ(mailbox->size(), 0u);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
}

TEST(SettingsCommandsTest, WithoutAWatcherAChangedShortcutIsStoredUnexamined) {
  SettingsApp app;
  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.hotkey = "alt+f9"; })}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(app.row("hotkey"), "alt+f9");
}

// The two-second handshake deadline passes in virtual time, with the lock held throughout.
TEST(SettingsCommandsTest, SilentWatcherTimesOutWhileTheLockIsHeld) {
  SettingsApp app;
  auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::NeverAnswer);
  app.use_watcher(watcher);
  const uint64_t start = app.fx.time.monotonic_ms();
  auto update = app.fx.call_async("update_settings",
                                  {{"settings", settings_json([](Settings& s) { s.hotkey = "alt+f9"; })}});
  auto read = app.fx.call_async("get_settings");
  EXPECT_EQ(read.wait_for(0s), std::future_status::timeout);  // waits for the lock

  auto answer = app.fx.wait(update);
  const uint64_t elapsed = app.fx.time.monotonic_ms() - start;
  EXPECT_EQ(watcher->requests().size(), 1u);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Hotkey update timed out: timed out waiting on channel");
  EXPECT_GE(elapsed, 2000u);
  EXPECT_EQ(app.fx.wait(read).value()["hotkey"], "cmdorctrl+shift+space");
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
}

TEST(SettingsCommandsTest, ChangedMicrophoneOrProfileDropsOnlyItsCache) {
  SettingsApp app;
  auto holder = std::make_shared<int>(0);
  auto fill = [&] {
    auto rt = app.fx.runtime->lock();
    rt->capture_device = std::shared_ptr<CaptureDevice>(holder, reinterpret_cast<CaptureDevice*>(holder.get()));
    rt->speech_backend = std::shared_ptr<WhisperBackend>(holder, reinterpret_cast<WhisperBackend*>(holder.get()));
  };
  auto caches = [&] {
    auto rt = app.fx.runtime->lock();
    return std::make_pair(rt->capture_device != nullptr, rt->speech_backend != nullptr);
  };

  fill();
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json()}}).resolved);
  EXPECT_EQ(caches(), std::make_pair(true, true));

  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.microphone_id = "1:USB"; })}})
                  .resolved);
  EXPECT_EQ(caches(), std::make_pair(false, true));

  fill();
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                              s.microphone_id = "1:USB";
                                              s.whisper_model_profile = WhisperModelProfile::Medium;
                                            })}})
                  .resolved);
  EXPECT_EQ(caches(), std::make_pair(true, false));
}

TEST(SettingsCommandsTest, FailedSaveRejectsAfterDroppingCachesAndKeepsTheRecord) {
  SettingsApp app;
  exec_sql(*app.db, "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'language' "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto holder = std::make_shared<int>(0);
  app.fx.runtime->lock()->capture_device =
      std::shared_ptr<CaptureDevice>(holder, reinterpret_cast<CaptureDevice*>(holder.get()));
  auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                                s.microphone_id = "2:Mic";
                                                s.hotkey = "alt+f9";
                                              })}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Database error: disk full");
  EXPECT_EQ(app.current(), default_settings());
  EXPECT_EQ(app.fx.runtime->lock()->capture_device, nullptr);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");  // no row of the failed save
  // The pages, which show the record they sent, are told the one in force.
  auto events = app.fx.framework.events_named("settings-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, to_json_text(to_json(default_settings())));
}

// Another program holds the file through the save: the watcher, which took the new shortcut
// first, gets the one in force back, so that the live, stored and shown shortcuts agree.
TEST(SettingsCommandsTest, FailedSaveGivesTheWatcherItsShortcutBack) {
  SettingsApp app;
  const auto path = app.home.data_dir() / "tavrin.db";
  app.db = open_database(path).value();
  app.fx.runtime->lock()->db = app.db;
  auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::Succeed);
  app.use_watcher(watcher);
  {
    testing::FileHolder other(path);
    testing::ConnectionWatch quick(*app.db);  // the busy wait gives up at once
    ASSERT_TRUE(other.take());
    auto answer = app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                                  s.hotkey = "alt+f9";
                                                  s.hotkey_mode = HotkeyMode::Toggle;
                                                })}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error(), "Database error: database is locked");
  }
  const auto in_force = std::make_pair(std::string("cmdorctrl+shift+space"), HotkeyMode::Ptt);
  auto requests = watcher->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::make_pair(std::string("alt+f9"), HotkeyMode::Toggle));
  EXPECT_EQ(requests[1], in_force);
  EXPECT_EQ(app.current(), default_settings());
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
  auto events = app.fx.framework.events_named("settings-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload)["hotkey"], in_force.first);

  // The file free again: the record in force is saved without a request (the watcher holds it),
  // and the new one is handed over again.
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json()}}).resolved);
  EXPECT_EQ(watcher->requests().size(), 2u);
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.hotkey = "alt+f9"; })}})
                  .resolved);
  EXPECT_EQ(watcher->requests().size(), 3u);
  EXPECT_EQ(app.row("hotkey"), "alt+f9");
}

// Rows an earlier version or another writer left out of bounds: the record loaded from them is
// one that update_settings takes back unchanged, so a page that sends it whole is never refused.
TEST(SettingsCommandsTest, ALoadedRecordPassesUpdateSettingsUnchanged) {
  const std::pair<const char*, std::string> rows[] = {
      {"language", "xx"},
      {"language", "fr-FR"},
      {"language", ""},
      {"hotkey", "ctrl+ctrl+alt+space"},
      {"hotkey", "CTRL+ALT+K"},
      {"hotkey", "alt+a+b"},
      {"max_recording_secs", "86400000"},
      {"max_recording_secs", "0"},
      {"clipboard_restore_ms", "99999"},
      {"vocabulary_profile", "Tech"},
      {"microphone_id", std::string(300, 'm')},
  };
  for (const auto& [key, value] : rows) {
    SettingsApp app;
    auto watcher = std::make_shared<WatcherStandIn>(WatcherStandIn::Behaviour::Succeed);
    app.use_watcher(watcher);
    ASSERT_TRUE(set_setting(*app.db, key, value, "2024-01-01T00:00:00Z").ok());
    const Settings loaded = load_settings(*app.db).value();
    app.fx.runtime->lock()->settings = loaded;  // as start-up does

    auto shown = app.call("get_settings");
    auto answer = app.call("update_settings", {{"settings", shown.value()}});
    EXPECT_TRUE(answer.resolved) << key << " = " << value << ": " << answer.json;
    EXPECT_EQ(app.current(), loaded) << key << " = " << value;
    EXPECT_EQ(load_settings(*app.db).value(), loaded) << key << " = " << value;
    EXPECT_TRUE(watcher->requests().empty()) << key << " = " << value;
  }
}

// A model load that runs while a new profile is being saved reads the old profile: what it
// caches is never handed out once the new profile is in force.
TEST(SettingsCommandsTest, AModelLoadedWhileANewProfileIsSavedIsNotHandedOut) {
  SettingsApp app;
  app.fx.runtime->lock()->model_dirs = {.downloaded = app.home.dir.path() / "models", .resources = app.home.dir.path() / "res"};
  std::vector<std::string> paths;
  BackendLoader loader = [&paths](const std::string& path) -> Result<std::shared_ptr<WhisperBackend>> {
    paths.push_back(path);
    return std::make_shared<WhisperBackend>(nullptr);
  };
  std::shared_ptr<WhisperBackend> loaded_in_window;
  testing::SaveWindowHook hook(*app.db, [&] {
    auto backend = get_whisper_backend(app.fx.tasks, *app.fx.runtime, loader);
    if (backend.ok()) loaded_in_window = backend.value();
  });
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) {
                                              s.whisper_model_profile = WhisperModelProfile::Medium;
                                            })}})
                  .resolved);
  ASSERT_EQ(hook.runs(), 1);
  ASSERT_NE(loaded_in_window, nullptr);

  auto backend = get_whisper_backend(app.fx.tasks, *app.fx.runtime, loader);
  ASSERT_TRUE(backend.ok());
  EXPECT_NE(backend.value(), loaded_in_window);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], (app.home.dir.path() / "res" / model_file_name(WhisperModelProfile::Small)).string());
  EXPECT_EQ(paths[1], (app.home.dir.path() / "res" / model_file_name(WhisperModelProfile::Medium)).string());
  EXPECT_EQ(app.fx.runtime->lock()->speech_backend_profile, WhisperModelProfile::Medium);
}

TEST(SettingsCommandsTest, EverySuccessfulUpdateBringsTheAutostartEntryInLine) {
  SettingsApp app;
  auto log = testing::CapturedLog::install();
  const auto entry = app.home.dir.path() / "config" / "autostart" / "Tavrin.desktop";
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json([](Settings& s) { s.autostart = true; })}})
                  .resolved);
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(log->contains("Autostart set to true"));
  ASSERT_TRUE(app.call("update_settings", {{"settings", settings_json()}}).resolved);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(log->contains("Autostart set to false"));
  log->uninstall();
}

}  // namespace
}  // namespace tavrin
