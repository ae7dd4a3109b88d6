// The application configuration: identity, main window, policy text, grants and their check.
#include "app/app_config.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace {

TEST(AppConfig, IdentityAndMainWindow) {
  EXPECT_EQ(package_description(), "Tavrin \u2014 GTK WebKit desktop app");
  auto v = parse_semver(kAppVersion);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemVer{1, 1, 3, ""}));
  auto w = main_window_config();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tavrin");
  EXPECT_EQ(w.width, 900);
  EXPECT_EQ(w.height, 620);
  EXPECT_EQ(w.min_width, 700);
  EXPECT_EQ(w.min_height, 500);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.visible);
}

TEST(AppConfig, PolicyText) {
  const std::string expected =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' asset: https://asset.localhost data:; font-src 'self'; "
      "connect-src 'self' ipc: http://ipc.localhost https://tavrin.app https://download.tavrin.app "
      "https://huggingface.co https://cdn-lfs.huggingface.co; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'";
  EXPECT_EQ(content_security_policy(), expected);
  std::string hash = "'sha256-" + std::string(43, 'A') + "='";
  ASSERT_EQ(hash.size(), 53u);
  auto with = content_security_policy_with_script_hash(hash);
  EXPECT_NE(with.find("; script-src 'self' " + hash + "; style-src"), std::string::npos);
  EXPECT_EQ(with.size(), expected.size() + 1 + hash.size());
}

TEST(AppConfig, UpdaterSettings) {
  auto u = updater_settings();
  EXPECT_EQ(u.endpoint, "https://download.tavrin.app/latest.json");
  EXPECT_EQ(u.pubkey.size(), 152u);
  EXPECT_EQ(u.install_mode, "passive");
}

TEST(AppConfig, GrantTableHasTheFixedCounts) {
  std::set<std::string_view> names;
  int both = 0, main_only = 0, overlay_only = 0;
  for (auto& g : kCommandGrants) {
    EXPECT_TRUE(g.command.starts_with("plugin:")) << g.command;
    names.insert(g.command);
    both += g.windows == kGrantBoth;
    main_only += g.windows == kGrantMain;
    overlay_only += g.windows == kGrantOverlay;
  }
  EXPECT_EQ(names.size(), 105u);
  EXPECT_EQ(both, 93);
  EXPECT_EQ(main_only, 11);
  EXPECT_EQ(overlay_only, 1);
}

TEST(AppConfig, CommandChecksPerWindow) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|minimize", "main", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|unminimize", "main", false},
      {"plugin:window|unminimize", "overlay", true},
      {"plugin:window|minimize", "overlay", false},
      {"plugin:window|close", "overlay", false},
      {"plugin:updater|check", "overlay", false},
      {"plugin:dialog|open", "overlay", false},
      {"plugin:process|restart", "overlay", false},
      {"plugin:updater|check", "main", true},
      {"plugin:dialog|open", "main", true},
      {"plugin:process|restart", "main", true},
      {"plugin:window|set_size", "overlay", true},
      {"plugin:window|show", "main", true},
      {"plugin:window|set_focus", "overlay", true},
      {"plugin:window|start_dragging", "main", true},
      {"plugin:event|emit_to", "overlay", true},
      {"plugin:window|set_position", "main", false},
      {"plugin:window|create", "main", false},
      {"plugin:shell|open", "main", false},
      {"plugin:window|show", "other", false},
      {"plugin:window|show", "Main", false},
      {"plugin:window|show ", "main", false},
      {"toggle_recording", "overlay", true},
      {"quit_app", "anything", true},
      {"no_such_command", "main", true},  // the dispatcher answers not-found for it
  };
  for (const auto& c : cases) {
    auto s = check_command_allowed(c.command, c.window);
    EXPECT_EQ(s.ok(), c.allowed) << c.command << " from " << c.window;
    if (!s.ok()) {
      EXPECT_EQ(s.error().display(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(AppConfig, SemanticVersions) {
  auto cmp = [](const char* a, const char* b) { return compare_semver(*parse_semver(a), *parse_semver(b)); };
  EXPECT_LT(cmp("1.1.3", "1.2.0"), 0);
  EXPECT_LT(cmp("1.1.3", "1.1.10"), 0);
  EXPECT_EQ(cmp("v1.1.3", "1.1.3+build.7"), 0);
  EXPECT_LT(cmp("1.2.0-beta.2", "1.2.0"), 0);
  EXPECT_LT(cmp("1.2.0-beta.2", "1.2.0-beta.11"), 0);
  EXPECT_LT(cmp("1.2.0-1", "1.2.0-alpha"), 0);
  EXPECT_LT(cmp("1.2.0-alpha", "1.2.0-alpha.1"), 0);
  EXPECT_GT(cmp("2.0.0", "1.99.99"), 0);
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1..3", "1.2.3.4", "-1.2.3"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrin
