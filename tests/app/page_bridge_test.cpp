// Page calls: grants per window, routing to the dispatcher or the framework commands; the
// navigation rule and the origin check of the web views.
#include "app/page_bridge.h"

#include <gtest/gtest.h>

#include "app/app_config.h"
#include "platform/navigation_policy.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

struct BridgeFixture {
  testing::FakeApp fx;
  Updater updater{[] {
    UpdaterOptions o;
    o.endpoint = "https://127.0.0.1:9/latest.json";
    o.current_version = "1.1.3";
    return o;
  }()};
  PageBridge bridge{fx.app, fx.dispatcher, updater};
  BridgeFixture() {
    fx.dispatcher.add("get_app_state", [](CommandContext&) -> CommandOutcome { return Json("state"); });
    platform::WindowConfig overlay;
    overlay.label = "overlay";
    (void)fx.framework.create_window(overlay);
  }
  testing::Answer call(const std::string& window, const std::string& command, const std::string& args = "{}") {
    testing::Answer answer;
    int answers = 0;
    bridge.handle({window, command, args, [&](bool ok, std::string json) {
                     answer.resolved = ok;
                     answer.json = std::move(json);
                     ++answers;
                   }});
    fx.run_until_idle();
    EXPECT_EQ(answers, 1) << command;
    return answer;
  }
};

TEST(PageBridgeTest, GrantsAreCheckedPerCallingWindow) {
  BridgeFixture f;
  EXPECT_EQ(f.call("overlay", "plugin:window|minimize", R"({"label":"main"})").error(),
            "Command plugin:window|minimize not allowed by ACL");
  EXPECT_FALSE(f.fx.framework.window("main")->minimized);
  EXPECT_TRUE(f.call("main", "plugin:window|minimize").resolved);
  EXPECT_TRUE(f.fx.framework.window("main")->minimized);
  EXPECT_TRUE(f.call("overlay", "plugin:window|unminimize", R"({"label":"main"})").resolved);
  EXPECT_FALSE(f.fx.framework.window("main")->minimized);
  EXPECT_EQ(f.call("main", "plugin:window|unminimize").error(), "Command plugin:window|unminimize not allowed by ACL");
  EXPECT_EQ(f.call("overlay", "plugin:process|restart").error(), "Command plugin:process|restart not allowed by ACL");
  EXPECT_FALSE(f.fx.framework.restarted());
  EXPECT_EQ(f.call("main", "plugin:window|set_position", R"({"x":1,"y":2})").error(),
            "Command plugin:window|set_position not allowed by ACL");
  // Granted but never used by the pages: not found.
  EXPECT_EQ(f.call("main", "plugin:tray|new").error(), "Command plugin:tray|new not found");
}

TEST(PageBridgeTest, ProgramCommandsGoToTheDispatcherFromEitherWindow) {
  BridgeFixture f;
  EXPECT_EQ(f.call("overlay", "get_app_state").json, "\"state\"");
  EXPECT_EQ(f.call("main", "Get_app_state").error(), "Command Get_app_state not found");
}

// A call is refused whole before anything runs: a name with a NUL or a character no command
// name has (the grants and the dispatcher would otherwise read different names), arguments
// that are not a JSON object, and arguments that are not JSON at all (a lone surrogate).
TEST(PageBridgeTest, MalformedCallsAreRefusedBeforeAnythingRuns) {
  BridgeFixture f;
  int ran = 0;
  f.fx.dispatcher.add("get_app_data_dir", [&ran](CommandContext&) -> CommandOutcome {
    ++ran;
    return Json("dir");
  });
  struct Case {
    std::string window, command, args, error;
  };
  const Case cases[] = {
      {"main", std::string("get_app_data_dir\0x", 18), "{}",
       R"(invalid command name "get_app_data_dir\u0000x": a command name holds only ASCII letters, digits, "_", ":" and "|")"},
      {"overlay", std::string("plugin:app|version\0plugin:process|restart", 41), "{}",
       R"(invalid command name "plugin:app|version\u0000plugin:process|restart": a command name holds only ASCII letters, digits, "_", ":" and "|")"},
      {"main", " get_app_data_dir", "{}",
       R"(invalid command name " get_app_data_dir": a command name holds only ASCII letters, digits, "_", ":" and "|")"},
      {"main", "", "{}", R"(invalid command name "": a command name holds only ASCII letters, digits, "_", ":" and "|")"},
      {"main", "plugin:window|is_visible", R"("overlay")",
       R"(invalid args for command `plugin:window|is_visible`: expected a JSON object of named arguments, found string "overlay")"},
      {"main", "get_app_data_dir", "[1]",
       "invalid args for command `get_app_data_dir`: expected a JSON object of named arguments, found a sequence"},
      {"main", "get_app_data_dir", "null",
       "invalid args for command `get_app_data_dir`: expected a JSON object of named arguments, found null"},
      {"main", "get_app_data_dir", "not json", "invalid args for command `get_app_data_dir`: not JSON"},
      {"main", "plugin:event|listen", R"({"event":"probe-\ud800"})",
       "invalid args for command `plugin:event|listen`: a string holds a lone UTF-16 surrogate, which is not text"},
      {"main", "plugin:event|emit_to", R"({"target":"main","event":"x","payload":"\udc00"})",
       "invalid args for command `plugin:event|emit_to`: a string holds a lone UTF-16 surrogate, which is not text"},
  };
  for (const auto& c : cases) {
    auto answer = f.call(c.window, c.command, c.args);
    EXPECT_FALSE(answer.resolved) << c.args;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(f.fx.framework.events().empty());
  for (const auto& call : f.fx.framework.calls()) EXPECT_EQ(call.rfind("listen", 0), std::string::npos) << call;
  // A pair of surrogates is text; no arguments at all is none.
  EXPECT_TRUE(f.call("main", "plugin:event|listen", R"({"event":"probe-\ud83d\ude00"})").resolved);
  EXPECT_EQ(f.call("main", "get_app_data_dir", "").json, "\"dir\"");
  EXPECT_EQ(ran, 1);
}

TEST(PageBridgeTest, WindowEventAndAppCommands) {
  BridgeFixture f;
  EXPECT_EQ(f.call("overlay", "plugin:window|get_all_windows").json, R"(["main","overlay"])");
  EXPECT_TRUE(f.call("overlay", "plugin:window|set_size", R"({"width":220,"height":320})").resolved);
  EXPECT_EQ(f.fx.framework.window("overlay")->height, 320);
  EXPECT_FALSE(f.call("overlay", "plugin:window|set_size", R"({"width":"x","height":320})").resolved);
  EXPECT_TRUE(f.call("main", "plugin:window|hide").resolved);
  EXPECT_FALSE(f.fx.framework.window("main")->visible);
  EXPECT_EQ(f.call("main", "plugin:window|is_visible").json, "false");
  EXPECT_EQ(f.call("main", "plugin:window|show", R"({"label":"nope"})").error(), "window not found: nope");

  EXPECT_EQ(f.call("main", "plugin:event|listen", R"({"event":"state-changed"})").json, "1");
  EXPECT_TRUE(f.call("overlay", "plugin:event|emit_to",
                     R"({"target":"main","event":"navigate-to","payload":"/settings"})")
                  .resolved);
  EXPECT_TRUE(f.call("main", "plugin:event|emit", R"({"event":"x"})").resolved);
  EXPECT_EQ(f.fx.framework.events(), (std::vector<platform::FakeFramework::Event>{
                                          {"main", "navigate-to", "\"/settings\""}, {"*", "x", "null"}}));

  EXPECT_EQ(f.call("main", "plugin:app|version").json, "\"1.1.3\"");
  EXPECT_EQ(f.call("overlay", "plugin:app|name").json, "\"Tavrin\"");
  f.fx.framework.set_save_dialog_answer(std::filesystem::path("/tmp/a.wav"));
  EXPECT_EQ(f.call("main", "plugin:dialog|open", R"({"options":{"filters":[{"name":"Audio","extensions":["wav"]}]}})").json,
            "\"/tmp/a.wav\"");
  f.fx.framework.set_save_dialog_answer(std::nullopt);
  EXPECT_EQ(f.call("main", "plugin:dialog|open").json, "null");
  EXPECT_TRUE(f.call("main", "plugin:process|exit", R"({"code":0})").resolved);
  EXPECT_EQ(f.fx.framework.exit_code(), 0);
}

TEST(PageBridgeTest, UpdaterFailuresReachThePage) {
  BridgeFixture f;
  auto check = f.call("main", "plugin:updater|check");
  EXPECT_FALSE(check.resolved);
  EXPECT_NE(check.error().find("127.0.0.1"), std::string::npos);
  EXPECT_FALSE(f.call("main", "plugin:updater|download_and_install").resolved);
}

TEST(NavigationPolicyTest, OnlyOurOriginStays) {
  using platform::NavigationVerdict;
  struct Case {
    const char* uri;
    bool gesture;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"tavrin://localhost/index.html", false, NavigationVerdict::Allow},
      {"tavrin://localhost", false, NavigationVerdict::Allow},
      {"tavrin://localhost/#/settings", false, NavigationVerdict::Allow},
      {"tavrin://localhost.evil.example/", true, NavigationVerdict::Refuse},
      {"tavrin://other/index.html", true, NavigationVerdict::Refuse},
      {"https://tavrin.app/support", true, NavigationVerdict::OpenExternally},
      {"HTTP://example.com", true, NavigationVerdict::OpenExternally},
      {"mailto:help@tavrin.app", true, NavigationVerdict::OpenExternally},
      {"tel:+33100000000", true, NavigationVerdict::OpenExternally},
      {"https://example.com", false, NavigationVerdict::Refuse},
      {"file:///home/u/recording.wav", true, NavigationVerdict::Refuse},
      {"javascript:alert(1)", true, NavigationVerdict::Refuse},
      {"about:blank", false, NavigationVerdict::Refuse},
      {"", false, NavigationVerdict::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::decide_navigation(c.uri, c.gesture), c.verdict) << c.uri;
  // A document loads only as a window's own page: never into a frame, ours included.
  EXPECT_EQ(platform::decide_document("tavrin://localhost/index.html", true), NavigationVerdict::Allow);
  EXPECT_EQ(platform::decide_document("tavrin://localhost/index.html", false), NavigationVerdict::Refuse);
  EXPECT_EQ(platform::decide_document("https://example.com/", false), NavigationVerdict::Refuse);
  EXPECT_EQ(platform::decide_document("https://example.com/", true), NavigationVerdict::Refuse);
  EXPECT_TRUE(platform::is_own_origin("tavrin://localhost"));
  EXPECT_FALSE(platform::is_own_origin("tavrin://localhost/"));
  EXPECT_FALSE(platform::is_own_origin("null"));
  EXPECT_FALSE(platform::is_own_origin("https://localhost"));
}

}  // namespace
}  // namespace tavrin
