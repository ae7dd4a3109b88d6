// Start-up on the fake platform: the order of its steps, a fatal database, a stored shortcut
// that no longer parses, and a start with no speech model.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app_config.h"
#include "startup.h"
#include "storage/database.h"
#include "storage/settings_store.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::ScopedEnv;
using testing::TempDir;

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

}  // namespace
}  // namespace tavrin
