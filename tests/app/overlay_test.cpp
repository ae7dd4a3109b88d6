// The overlay: placement, the show/hide rule, resize clamps and the timed manual hide.
#include "app/overlay.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

struct OverlayFixture {
  testing::FakeApp fx;
  std::shared_ptr<testing::CapturedLog> log = testing::CapturedLog::install();
  RuntimeHandle runtime;

  explicit OverlayFixture(OverlayVisibility visibility = OverlayVisibility::Always) {
    register_overlay_commands(fx.dispatcher);
    AppRuntime initial;
    initial.settings.overlay_visibility = visibility;
    runtime = fx.make_runtime(std::move(initial));
    fx.app.refresh_overlay = [this](SharedRuntime::Guard& rt) { refresh_overlay(fx.app, rt); };
    EXPECT_TRUE(create_overlay_window(fx.app).ok());
  }
  ~OverlayFixture() { log->uninstall(); }

  void set_status(AppStatus status) {
    auto rt = runtime->lock();
    rt->state.status = status;
    refresh_overlay(fx.app, rt);
  }
  bool visible() { return fx.framework.window("overlay")->visible; }
  std::string last_line() { return log->lines().back().message; }
};

TEST(OverlayTest, WindowIsCreatedHiddenWithItsLookAndPlace) {
  OverlayFixture f;
  auto w = f.fx.framework.window("overlay");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(w->config.url, "index.html");
  EXPECT_EQ(w->config.title, "Tavrin");
  EXPECT_EQ(w->width, 220);
  EXPECT_EQ(w->height, 52);
  EXPECT_TRUE(w->config.transparent);
  EXPECT_FALSE(w->config.decorations);
  EXPECT_TRUE(w->config.always_on_top);
  EXPECT_FALSE(w->config.focusable);
  EXPECT_TRUE(w->config.skip_taskbar);
  EXPECT_FALSE(w->config.resizable);
  EXPECT_EQ(w->x, (1920.0 - 220) * 0.5);
  EXPECT_EQ(w->y, 10);

  EXPECT_EQ(overlay_position(platform::MonitorInfo{2560, 1440, 1.25}), std::make_pair(914.0, 10.0));
  EXPECT_EQ(overlay_position(std::nullopt), std::make_pair(850.0, 10.0));
  EXPECT_FALSE(create_overlay_window(f.fx.app).ok());  // a second window of that label is refused
}

TEST(OverlayTest, DecisionTable) {
  struct Case {
    AppStatus status;
    bool hidden;
    OverlayVisibility visibility;
    bool show;
    const char* reason;
  };
  const Case cases[] = {
      {AppStatus::Recording, true, OverlayVisibility::DuringActivity, true, "recording"},
      {AppStatus::Transcribing, true, OverlayVisibility::Always, true, "transcribing"},
      {AppStatus::Idle, true, OverlayVisibility::Always, false, "manual_hide"},
      {AppStatus::Error, false, OverlayVisibility::DuringActivity, false, "idle"},
      {AppStatus::Error, false, OverlayVisibility::Always, true, "always"},
      {AppStatus::Done, false, OverlayVisibility::Always, true, "always"},
      {AppStatus::Idle, false, OverlayVisibility::DuringActivity, false, "idle"},
  };
  for (const auto& c : cases) {
    OverlayFixture f(c.visibility);
    {
      auto rt = f.runtime->lock();
      if (c.hidden) rt->overlay_hidden_until = f.fx.time.now_ms() + 1000;
    }
    f.set_status(c.status);
    EXPECT_EQ(f.visible(), c.show) << c.reason;
    EXPECT_EQ(f.last_line(), std::string(c.show ? "show overlay: " : "hide overlay: ") + c.reason);
  }
}

TEST(OverlayTest, ShowKeepsTheWindowUnfocusableAndRepeatsEachTime) {
  OverlayFixture f;
  f.fx.framework.clear_events();
  f.set_status(AppStatus::Idle);
  f.set_status(AppStatus::Idle);
  auto calls = f.fx.framework.calls();
  std::vector<std::string> tail(calls.end() - 6, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"set_window_focusable(overlay, false)", "show_window(overlay)",
                                            "set_window_focusable(overlay, false)",
                                            "set_window_focusable(overlay, false)", "show_window(overlay)",
                                            "set_window_focusable(overlay, false)"}));
}

TEST(OverlayTest, FailuresAndAMissingWindowAreOnlyLogged) {
  OverlayFixture f;
  f.fx.framework.set_window_call_error(AppError::other("refused"));
  f.set_status(AppStatus::Recording);
  EXPECT_TRUE(f.log->contains("Failed to make overlay non-focusable before show: refused"));
  EXPECT_TRUE(f.log->contains("Failed to show overlay: refused"));
  EXPECT_TRUE(f.log->contains("Failed to keep overlay non-focusable after show: refused"));
  f.set_status(AppStatus::Idle);
  {
    auto rt = f.runtime->lock();
    rt->settings.overlay_visibility = OverlayVisibility::DuringActivity;
    refresh_overlay(f.fx.app, rt);
  }
  EXPECT_TRUE(f.log->contains("Failed to hide overlay: refused"));

  testing::FakeApp bare;
  auto log = testing::CapturedLog::install();
  auto runtime = bare.make_runtime();
  {
    auto rt = runtime->lock();
    rt->state.status = AppStatus::Recording;
    refresh_overlay(bare.app, rt);
    rt->state.status = AppStatus::Idle;
    refresh_overlay(bare.app, rt);
  }
  EXPECT_EQ(log->lines().size(), 1u);
  EXPECT_EQ(log->lines()[0].message, "Overlay window is missing while it should be visible: recording");
  log->uninstall();
}

TEST(OverlayTest, SetSizeClampsAndChecks) {
  OverlayFixture f;
  struct Case {
    Json w, h;
    double width, height;
  };
  for (auto c : {Case{10, 10, 120, 40}, Case{1000, 1000, 480, 640}, Case{300, 100, 300, 100}, Case{120.5, 40, 120.5, 40}}) {
    auto a = f.fx.call("set_overlay_size", {{"width", c.w}, {"height", c.h}});
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(f.fx.framework.window("overlay")->width, c.width);
    EXPECT_EQ(f.fx.framework.window("overlay")->height, c.height);
  }
  auto bad = f.fx.call("set_overlay_size", {{"width", nullptr}, {"height", 10}});
  EXPECT_FALSE(bad.resolved);
  EXPECT_NE(bad.error().find("width"), std::string::npos);
  f.fx.framework.set_window_call_error(AppError::other("no such size"));
  EXPECT_EQ(f.fx.call("set_overlay_size", {{"width", 200}, {"height", 60}}).error(), "no such size");
}

TEST(OverlayTest, HideForMinutesClampsAndTheTimerClearsItsOwnValue) {
  EXPECT_EQ(clamp_hide_minutes(0), 1u);
  EXPECT_EQ(clamp_hide_minutes(5000), 1440u);
  EXPECT_EQ(clamp_hide_minutes(10), 10u);

  OverlayFixture f;
  const uint64_t start = f.fx.time.now_ms();
  EXPECT_TRUE(f.fx.call("hide_overlay_for_minutes", {{"minutes", 0}}).resolved);
  EXPECT_EQ(*f.runtime->lock()->overlay_hidden_until, start + 60'000);
  EXPECT_FALSE(f.visible());
  f.fx.time.advance(60s);
  EXPECT_FALSE(f.runtime->lock()->overlay_hidden_until.has_value());
  EXPECT_TRUE(f.visible());

  EXPECT_TRUE(f.fx.call("hide_overlay_for_minutes", {{"minutes", 5000}}).resolved);
  EXPECT_EQ(*f.runtime->lock()->overlay_hidden_until, f.fx.time.now_ms() + 1440ull * 60'000);

  for (Json bad : {Json(-1), Json(2.5), Json("10")}) {
    EXPECT_FALSE(f.fx.call("hide_overlay_for_minutes", {{"minutes", bad}}).resolved);
  }
}

TEST(OverlayTest, OverlappingHidesEachClearOnlyTheirOwnValue) {
  {
    OverlayFixture f;  // 20 then 10: visible again after 10
    f.fx.call("hide_overlay_for_minutes", {{"minutes", 20}});
    f.fx.call("hide_overlay_for_minutes", {{"minutes", 10}});
    f.fx.time.advance(10min);
    EXPECT_TRUE(f.visible());
    f.fx.time.advance(10min);
    EXPECT_TRUE(f.visible());
    EXPECT_FALSE(f.runtime->lock()->overlay_hidden_until.has_value());
  }
  {
    OverlayFixture f;  // 10 then 20: the first timer leaves the newer value
    f.fx.call("hide_overlay_for_minutes", {{"minutes", 10}});
    f.fx.call("hide_overlay_for_minutes", {{"minutes", 20}});
    f.fx.time.advance(10min);
    EXPECT_FALSE(f.visible());
    EXPECT_TRUE(f.runtime->lock()->overlay_hidden_until.has_value());
    f.fx.time.advance(10min);
    EXPECT_TRUE(f.visible());
  }
}

TEST(OverlayTest, HideWhileRecordingStoresNothing) {
  OverlayFixture f(OverlayVisibility::DuringActivity);
  f.set_status(AppStatus::Recording);
  EXPECT_TRUE(f.fx.call("hide_overlay_for_minutes", {{"minutes", 10}}).resolved);
  EXPECT_TRUE(f.visible());
  EXPECT_FALSE(f.runtime->lock()->overlay_hidden_until.has_value());
  EXPECT_EQ(f.fx.time.pending(), 0u);
  f.set_status(AppStatus::Idle);
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(f.last_line(), "hide overlay: idle");
}

TEST(OverlayTest, DictationDuringAManualHideShowsThenHidesAgain) {
  OverlayFixture f;
  f.fx.call("hide_overlay_for_minutes", {{"minutes", 10}});
  f.set_status(AppStatus::Recording);
  EXPECT_TRUE(f.visible());
  EXPECT_EQ(f.last_line(), "show overlay: recording");
  f.set_status(AppStatus::Idle);
  EXPECT_FALSE(f.visible());
  EXPECT_EQ(f.last_line(), "hide overlay: manual_hide");
}

}  // namespace
}  // namespace tavrin
