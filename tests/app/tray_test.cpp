// The tray: its menu, the tooltip by status and what each item does.
#include "app/tray.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tavrin {
namespace {

struct TrayFixture {
  testing::FakeApp fx;
  std::vector<std::string> commands;
  TrayActions actions{[this](std::string c) { commands.push_back(std::move(c)); }};
  TrayFixture() { EXPECT_TRUE(build_tray(fx.app, actions).ok()); }
  void choose(const std::string& id) { fx.framework.tray()->on_item(id); }
};

TEST(TrayTest, MenuAndFirstTooltip) {
  TrayFixture f;
  auto tray = f.fx.framework.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(f.fx.framework.tray_tooltip(), "Tavrin - Idle");
  std::vector<std::pair<std::string, std::string>> items;
  for (auto& i : tray->items) items.emplace_back(i.id, i.label);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"open", "Ouvrir Tavrin"},
                                                                     {"toggle", "Demarrer / Arreter"},
                                                                     {"test_mic", "Tester le micro"},
                                                                     {"settings", "Parametres"},
                                                                     {"quit", "Quitter"}}));
}

TEST(TrayTest, TooltipByStatus) {
  struct Case {
    AppState state;
    const char* text;
  };
  for (const auto& c : {Case{{AppStatus::Idle, {}, {}}, "Tavrin - Ready"},
                        Case{{AppStatus::Recording, {}, {}}, "Tavrin - Recording"},
                        Case{{AppStatus::Transcribing, {}, {}}, "Tavrin - Transcribing"},
                        Case{{AppStatus::Done, {}, {}}, "Tavrin - Done"},
                        Case{{AppStatus::Error, {}, "microphone_silence"}, "Tavrin - Error: microphone_silence"},
                        Case{{AppStatus::Error, {}, {}}, "Tavrin - Error: unknown"}}) {
    EXPECT_EQ(tray_tooltip_text(c.state), c.text);
  }
  TrayFixture f;
  update_tray_tooltip(f.fx.app, AppState{AppStatus::Recording, {}, {}});
  EXPECT_EQ(f.fx.framework.tray_tooltip(), "Tavrin - Recording");
}

TEST(TrayTest, ItemsShowTheWindowStartTasksNavigateAndQuit) {
  TrayFixture f;
  auto log = testing::CapturedLog::install();
  (void)f.fx.framework.hide_window("main");
  f.choose("open");
  EXPECT_TRUE(f.fx.framework.window("main")->visible);
  EXPECT_TRUE(f.fx.framework.window("main")->focused);

  f.choose("toggle");
  f.choose("test_mic");
  EXPECT_EQ(f.commands, (std::vector<std::string>{"toggle_recording", "test_microphone"}));

  f.fx.framework.clear_events();
  (void)f.fx.framework.hide_window("main");
  f.choose("settings");
  EXPECT_TRUE(f.fx.framework.window("main")->visible);
  EXPECT_EQ(f.fx.framework.events(),
            (std::vector<platform::FakeFramework::Event>{{"*", "navigate-to", "\"/settings\""}}));

  f.choose("unknown");
  EXPECT_FALSE(f.fx.framework.exit_code());
  log->uninstall();
}

// "Quitter" takes the one exit of the application, the one quit_app takes, as a task of its
// own: its wait for a dictation being pasted never holds the main thread. Without a way to
// start commands it ends the application at once.
TEST(TrayTest, QuitRunsQuitAppOrEndsTheApplicationWithCodeZero) {
  TrayFixture f;
  auto log = testing::CapturedLog::install();
  f.choose("quit");
  EXPECT_EQ(f.commands, std::vector<std::string>{"quit_app"});
  EXPECT_FALSE(f.fx.framework.exit_code());
  EXPECT_TRUE(log->contains("Quit from tray"));

  handle_tray_menu_event(f.fx.app, TrayActions{}, "quit");
  EXPECT_EQ(f.fx.framework.exit_code(), 0);
  log->uninstall();
}

TEST(TrayTest, SettingsWithoutAMainWindowDoesNothing) {
  TrayFixture f;
  (void)f.fx.framework.close_window("main");  // no close handler: the window goes away
  ASSERT_FALSE(f.fx.framework.has_window("main"));
  f.fx.framework.clear_events();
  f.choose("settings");
  f.choose("open");
  EXPECT_TRUE(f.fx.framework.events().empty());
}

}  // namespace
}  // namespace tavrin
