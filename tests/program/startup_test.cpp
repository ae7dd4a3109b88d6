// Start-up on the fake platform: the order of its steps, a fatal database, a file another
// program locks during start-up, a stored shortcut that no longer parses, a start with no
// speech model; and the end of the main loop, for an exit and a restart, with a transcription
// abandoned there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app_config.h"
#include "app/page_bridge.h"
#include "app/shell_commands.h"
#include "app/updater.h"
#include "dictation/recording.h"
#include "program/startup.h"
#include "storage/database.h"
#include "storage/full_disk_vfs.h"
#include "storage/pending_rows.h"
#include "storage/settings_store.h"
#include "storage/storage_fixture.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::FileHolder;
using testing::ScopedEnv;
using testing::TempDir;

// Watches the connections opened while it lives (start-up opens its own): counts the statements
// they start and their busy waits, which give up at once. With take_at set, `holder` takes the
// file just before that statement (1-based) starts.
class OpenedConnectionsWatch {
 public:
  explicit OpenedConnectionsWatch(FileHolder* holder = nullptr, int take_at = 0) : holder_(holder), take_at_(take_at) {
    current_ = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
  }
  ~OpenedConnectionsWatch() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
    current_ = nullptr;
  }
  OpenedConnectionsWatch(const OpenedConnectionsWatch&) = delete;
  OpenedConnectionsWatch& operator=(const OpenedConnectionsWatch&) = delete;

  int statements() const { return statements_; }
  int busy_waits() const { return busy_waits_; }
  bool taken() const { return taken_; }

 private:
  static int on_open(sqlite3* db, char**, const sqlite3_api_routines*) {
    // Many small files: their durability is not under test.
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_statement, nullptr);
    return SQLITE_OK;
  }
  static int on_statement(unsigned, void*, void* stmt, void*) {
    OpenedConnectionsWatch* self = current_;
    if (self == nullptr) return 0;
    // The connection sets a busy timeout of its own once open: the watch's handler replaces it.
    sqlite3_busy_handler(sqlite3_db_handle(static_cast<sqlite3_stmt*>(stmt)), &on_busy, nullptr);
    ++self->statements_;
    if (self->holder_ != nullptr && self->statements_ == self->take_at_) self->taken_ = self->holder_->take();
    return 0;
  }
  static int on_busy(void*, int) {
    if (current_ != nullptr) ++current_->busy_waits_;
    return 0;
  }

  static inline OpenedConnectionsWatch* current_ = nullptr;
  FileHolder* holder_;
  int take_at_;
  int statements_ = 0;
  int busy_waits_ = 0;
  bool taken_ = false;
};

class StartupTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  FakeApp fake;
  std::vector<std::string> steps;

  // Everything the day's log holds so far.
  std::string log_text() {
    flush_logging();
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_data_dir() / "logs", ec)) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  SetupOptions options(bool with_preload = true) {
    SetupOptions o;
    o.app_icon_png = "png";
    o.start_shortcut_watcher = [this](AppHandle&, RuntimeHandle, std::shared_ptr<HotkeyMailbox>, std::string hotkey,
                                      HotkeyMode) -> Status {
      steps.push_back("watcher " + hotkey);
      if (fake.framework.tray()) steps.push_back("tray was built");
      if (fake.framework.window("overlay")) steps.push_back("overlay was created");
      if (log_text().find("Tavrin ready") == std::string::npos) steps.push_back("not ready yet");
      return {};
    };
    if (with_preload) {
      o.preload = [this](AppHandle&, RuntimeHandle) {
        steps.push_back(log_text().find("Tavrin ready. Hotkey: ") != std::string::npos ? "preload after ready"
                                                                                          : "preload before ready");
      };
    }
    return o;
  }
};

TEST_F(StartupTest, StepsRunInOrderAndEndWithThePreload) {
  if (!fake.framework.has_window("main")) {
    ASSERT_TRUE(fake.framework.create_window(main_window_config()).ok());
  }
  auto outcome = setup_app(fake.app, fake.dispatcher, options());
  ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
  EXPECT_EQ(steps, (std::vector<std::string>{"watcher cmdorctrl+shift+space", "tray was built", "overlay was created",
                                             "not ready yet", "preload after ready"}));
  const std::string log = log_text();
  EXPECT_LT(log.find("Tavrin starting up"), log.find("Tavrin ready. Hotkey: cmdorctrl+shift+space"));
  EXPECT_TRUE(fs::exists(app_data_dir() / "tavrin.db"));
  auto calls = fake.framework.calls();
  EXPECT_NE(std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("set_window_icon", 0) == 0; }),
            calls.end());
}

TEST_F(StartupTest, AnUnopenableDatabaseEndsStartUpBeforeTheWindowsAndTheWatcher) {
  fs::create_directories(app_data_dir() / "tavrin.db");  // a folder where the file should be
  auto outcome = setup_app(fake.app, fake.dispatcher, options());
  auto* failure = std::get_if<SetupFailure>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message.rfind("Failed to open SQLite database: ", 0), 0u) << failure->message;
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(fake.framework.tray());
  EXPECT_FALSE(fake.framework.window("overlay"));
  EXPECT_EQ(log_text().find("Tavrin ready"), std::string::npos);
}

TEST_F(StartupTest, ADamagedDatabaseIsReportedInTheLogAndAMessageBoxWithTheSameText) {
  fs::create_directories(app_data_dir());
  const fs::path path = app_data_dir() / "tavrin.db";
  std::ofstream(path, std::ios::binary) << std::string(3000, '\x01');
  auto outcome = setup_app(fake.app, fake.dispatcher, options());
  auto* failure = std::get_if<SetupFailure>(&outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_NE(failure->message.find(path.string()), std::string::npos) << failure->message;

  EXPECT_EQ(report_fatal_startup_failure(fake.framework, *failure, false), kFatalStartupExitCode);
  EXPECT_NE(log_text().find("ERROR tavrin_lib: " + failure->message), std::string::npos) << log_text();
  auto calls = fake.framework.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("message_dialog", 0) == 0; }),
            0);

  EXPECT_EQ(report_fatal_startup_failure(fake.framework, *failure, true), 101);
  calls = fake.framework.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "message_dialog(Tavrin, " + failure->message + ")"), calls.end());
  EXPECT_EQ(fs::file_size(path), 3000u);  // left as it was
}

// A data folder whose start reads all the store holds: a row a former run could not write,
// "config.toml" for an empty settings table, and the language "auto" that start-up rewrites.
struct StoreToRead {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  fs::path path = app_data_dir() / "tavrin.db";

  StoreToRead() {
    fs::create_directories(app_data_dir());
    ManualTime time;
    (void)open_database(path).value();
    EXPECT_TRUE(write_recovery_file(recovery_file_for(path), {make_transcription_row("bonjour", 1, 100, time)}).ok());
    std::ofstream(app_data_dir() / "config.toml", std::ios::binary)
        << "hotkey = \"ctrl+alt+d\"\nhotkeyMode = \"toggle\"\nlanguage = \"auto\"\ninsertionMode = \"direct\"\n"
           "sttBackend = \"whisper_local\"\nautostart = false\nmaxRecordingSecs = 60\nclipboardRestoreMs = 500\n"
           "appLanguage = \"en\"\nvocabularyProfile = \"all\"\n";
  }
  // The former run's row, wherever it is now: 1 when it was kept.
  size_t rows_kept() const {
    auto in_file = read_recovery_file(recovery_file_for(path));
    auto db = open_database(path).value();
    return (in_file ? in_file->size() : 0) + std::stoul(testing::query_text(*db, "SELECT COUNT(*) FROM transcript_history"));
  }
};

SetupOptions quiet_start() {
  SetupOptions o;
  o.preload = [](AppHandle&, RuntimeHandle) {};
  return o;
}

TEST(StartupLockTest, AFileLockedDuringStartUpCostsOneWaitAndEndsItWithTheSettingsFailure) {
  int opening = 0;
  {
    StoreToRead store;
    OpenedConnectionsWatch watch;
    (void)open_database(store.path).value();
    opening = watch.statements();
  }
  int statements = 0;
  {
    StoreToRead store;
    OpenedConnectionsWatch watch;
    FakeApp fake;
    auto outcome = setup_app(fake.app, fake.dispatcher, quiet_start());
    ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
    statements = watch.statements();
    EXPECT_EQ(watch.busy_waits(), 0);
    EXPECT_EQ(std::get<SetupResult>(outcome).db->memory().pending.size(), 0u);
  }
  ASSERT_GT(statements, opening + 6);  // the row, the import, the two loads, the rewrite, the library

  int locked_runs = 0;
  // Another program takes the file before each statement after the opening in turn; one inside
  // start-up's own transaction cannot be.
  for (int at = opening + 1; at <= statements; ++at) {
    StoreToRead store;
    FileHolder holder(store.path);
    {
      OpenedConnectionsWatch watch(&holder, at);
      FakeApp fake;
      auto outcome = setup_app(fake.app, fake.dispatcher, quiet_start());
      if (!watch.taken()) continue;
      ++locked_runs;
      EXPECT_EQ(watch.busy_waits(), 1) << "taken before statement " << at << " of " << statements;
      auto* failure = std::get_if<SetupFailure>(&outcome);
      ASSERT_NE(failure, nullptr) << "taken before statement " << at;
      EXPECT_EQ(failure->message,
                "Failed to read the settings from " + store.path.string() + ": Database error: database is locked");
      EXPECT_FALSE(fake.framework.tray());
      EXPECT_FALSE(fake.framework.window("overlay"));
    }
    holder.release();
    EXPECT_EQ(store.rows_kept(), 1u) << "taken before statement " << at;
  }
  EXPECT_GT(locked_runs, 3);
}

// At exit, dictations the database refused and the recovery file could not take are lost: the
// log and a message box say how many and why; rows an earlier copy of the file holds are not.
TEST(ExitTest, DictationsNeitherWrittenNorKeptAreNamedInTheLogAndAMessageBox) {
  testing::FullDiskVfs vfs;
  TempDir dir;
  auto log = testing::CapturedLog::install();
  FakeApp fake;
  ManualTime time;
  const fs::path path = dir.path() / "tavrin.db";
  auto db = open_database(path).value();
  auto dialogs = [&fake] {
    auto calls = fake.framework.calls();
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.rfind("message_dialog", 0) == 0) out.push_back(c);
    }
    return out;
  };
  vfs.set_full(true);
  (void)save_usage_rows(*db->lock(), make_transcription_row("dans le fichier", 1, 100, time));
  const fs::path temp = recovery_file_for(path).string() + ".tmp";
  fs::create_directory(temp);  // in the way of the file's next copy, for root too
  (void)save_usage_rows(*db->lock(), make_transcription_row("perdu", 1, 100, time));
  (void)save_usage_rows(*db->lock(), make_error_row("microphone_silence", time));

  keep_unsaved_rows_at_exit(db, fake.framework);
  const std::string why_file = "Settings I/O error: Could not create " + temp.string();
  EXPECT_TRUE(log->contains("1 dictation(s) (2 row(s) in all) could not be saved and are lost: the database refused "
                            "them (Database error: database or disk is full) and the recovery file could not keep "
                            "them (" + why_file));
  auto boxes = dialogs();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("message_dialog(Tavrin, 1 dictée(s) perdue(s) : ni la base de données (Database error: "
                           "database or disk is full) ni le fichier de secours (" + why_file, 0),
            0u)
      << boxes[0];

  // With room for the file again nothing is lost and nothing is said.
  fs::remove(temp);
  keep_unsaved_rows_at_exit(db, fake.framework);
  EXPECT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(read_recovery_file(recovery_file_for(path)).value().size(), 3u);
}

TEST_F(StartupTest, AStoredShortcutThatNoLongerParsesGivesWayToTheDefault) {
  fs::create_directories(app_data_dir());
  {
    auto db = open_database(app_data_dir() / "tavrin.db");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(set_setting(*db.value(), "hotkey", "ctrl+nosuchkey", "2026-01-01T00:00:00Z").ok());
  }
  auto outcome = setup_app(fake.app, fake.dispatcher, options());
  ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "watcher cmdorctrl+shift+space");
  EXPECT_NE(log_text().find("Tavrin ready. Hotkey: cmdorctrl+shift+space"), std::string::npos);
}

TEST_F(StartupTest, WithNoSpeechModelStartUpCompletesAndThePreloadWarns) {
  auto outcome = setup_app(fake.app, fake.dispatcher, options(false));
  ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
  fake.run_until_idle();
  const std::string log = log_text();
  EXPECT_NE(log.find("Tavrin ready. Hotkey: "), std::string::npos);
  EXPECT_NE(log.find("WARN tavrin_lib"), std::string::npos);
  EXPECT_NE(log.find("Whisper backend preload failed: "), std::string::npos) << log;
}

// The pages' restart ends the main loop as a quit does: the rows still waiting to be written
// are in the recovery file before the program starts again; an exit keeps them without
// starting anything.
TEST_F(StartupTest, ARestartKeepsTheUnsavedRowsBeforeTheProgramStartsAgain) {
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restart" : "exit");
    FakeApp app;
    auto outcome = setup_app(app.app, app.dispatcher, quiet_start());
    ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
    const std::shared_ptr<Database> db = std::get<SetupResult>(outcome).db;
    const fs::path recovery = recovery_file_for(app_data_dir() / "tavrin.db");
    db->lock()->memory().pending.push_back(make_transcription_row("pas encore enregistré", 3, 100, app.time));
    ASSERT_FALSE(fs::exists(recovery));

    Updater updater{UpdaterOptions{}};
    PageBridge bridge(app.app, app.dispatcher, updater);
    bool answered = false;
    bridge.handle({"main", restart ? "plugin:process|restart" : "plugin:process|exit", "{}",
                   [&](bool ok, std::string) { answered = ok; }});
    app.run_until_idle();
    EXPECT_TRUE(answered);
    EXPECT_EQ(app.framework.restarted(), restart);

    std::optional<size_t> kept_at_start_again;
    app.framework.set_on_start_again([&] {
      auto rows = read_recovery_file(recovery);
      kept_at_start_again = rows ? rows->size() : 0;
    });
    finish_after_main_loop(app.app, std::get<SetupResult>(outcome).runtime, db, {});
    if (restart) {
      EXPECT_EQ(kept_at_start_again, 1u);
      EXPECT_EQ(app.framework.calls().back(), "start_again()");
    } else {
      EXPECT_FALSE(kept_at_start_again);
    }
    auto rows = read_recovery_file(recovery);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 1u);
    fs::remove(recovery);
  }
}

// The loop ended without waiting (the pages' exit) while a transcription was under way: at
// exit it is abandoned, said in an ERROR line and in the box; before the box opens the tray is
// gone and the shortcut watcher stopped, and while it is open no dictation starts.
TEST_F(StartupTest, AtExitATranscriptionUnderWayIsAbandonedAndToldAndNothingStartsWhileTheBoxIsOpen) {
  auto outcome = setup_app(fake.app, fake.dispatcher, quiet_start());
  ASSERT_TRUE(std::holds_alternative<SetupResult>(outcome));
  const SetupResult& running = std::get<SetupResult>(outcome);
  ASSERT_TRUE(fake.framework.tray());
  running.runtime->lock()->state.status = AppStatus::Transcribing;

  bool watcher_stopped = false;
  std::optional<std::string> box;
  bool tray_in_box = true;
  bool watcher_stopped_in_box = false;
  std::optional<AppStatus> status_after_start;
  fake.framework.set_on_message_dialog([&](const std::string& text) {
    box = text;
    tray_in_box = fake.framework.tray().has_value();
    watcher_stopped_in_box = watcher_stopped;
    // The abandoned job left the status; a user presses the shortcut while reading.
    running.runtime->lock()->state.status = AppStatus::Idle;
    (void)start_recording(fake.app, running.runtime);
    status_after_start = running.runtime->lock()->state.status;
  });
  finish_after_main_loop(fake.app, running.runtime, running.db, [&] { watcher_stopped = true; });

  ASSERT_TRUE(box);
  EXPECT_EQ(*box, kAbandonedTranscriptionText);
  EXPECT_FALSE(tray_in_box);
  EXPECT_TRUE(watcher_stopped_in_box);
  EXPECT_EQ(status_after_start, AppStatus::Idle);
  const std::string log = log_text();
  EXPECT_NE(log.find("The transcription under way is abandoned at quit: its text is neither pasted nor saved"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Not starting a recording: Tavrin is quitting"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
