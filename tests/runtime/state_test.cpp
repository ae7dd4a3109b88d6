// Guards the status snapshot, its JSON form and the order of its announcements under the lock.
#include <gtest/gtest.h>

#include "app/shell_commands.h"
#include "runtime/state.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

TEST(AppStateTest, JsonOfTheInitialAndAFullSnapshot) {
  EXPECT_EQ(to_json_text(to_json(AppState{})), R"({"status":"idle","lastTranscript":null,"errorMessage":null})");
  AppState s{AppStatus::Error, "bonjour", "Audio device error: x"};
  EXPECT_EQ(to_json_text(to_json(s)),
            R"({"status":"error","lastTranscript":"bonjour","errorMessage":"Audio device error: x"})");
  const char* texts[] = {"idle", "recording", "transcribing", "done", "error"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(to_text(static_cast<AppStatus>(i)), texts[i]);
}

TEST(AppStateTest, GetAppStateAnswersTheSnapshot) {
  testing::FakeApp fx;
  register_state_commands(fx.dispatcher);
  fx.make_runtime();
  auto first = fx.call("get_app_state");
  ASSERT_TRUE(first.resolved);
  EXPECT_EQ(first.json, R"({"status":"idle","lastTranscript":null,"errorMessage":null})");
  {
    auto rt = fx.runtime->lock();
    rt->state.status = AppStatus::Recording;
  }
  EXPECT_EQ(fx.call("get_app_state").value()["status"], "recording");
}

TEST(AppStateTest, ChangesAreAnnouncedInOrderUnderTheLock) {
  testing::FakeApp fx;
  auto runtime = fx.make_runtime();
  std::vector<std::string> order;
  fx.app.update_tray_tooltip = [&](SharedRuntime::Guard&) { order.push_back("tooltip"); };
  fx.app.refresh_overlay = [&](SharedRuntime::Guard&) { order.push_back("overlay"); };

  // Many tasks change the status one after the other; the events follow the changes exactly.
  constexpr int kTasks = 50;
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i) {
    fx.tasks.spawn([&, i] {
      auto rt = runtime->lock();
      rt->state.status = (i % 2) ? AppStatus::Recording : AppStatus::Transcribing;
      rt->state.last_transcript = std::to_string(i);
      announce_status_change(fx.app, rt);
      ++done;
    });
  }
  fx.tasks.wait_idle();
  ASSERT_EQ(done.load(), kTasks);
  auto events = fx.framework.events_named("state-changed");
  ASSERT_EQ(events.size(), static_cast<size_t>(kTasks));
  for (const auto& e : events) {
    auto j = Json::parse(e.payload);
    int i = std::stoi(j["lastTranscript"].get<std::string>());
    EXPECT_EQ(j["status"], (i % 2) ? "recording" : "transcribing");
    EXPECT_EQ(e.target, "*");
  }
  ASSERT_EQ(order.size(), static_cast<size_t>(2 * kTasks));
  for (size_t i = 0; i < order.size(); i += 2) {
    EXPECT_EQ(order[i], "tooltip");
    EXPECT_EQ(order[i + 1], "overlay");
  }
}

TEST(AppStateTest, EmissionWithoutListenersOrFailingIsSilent) {
  testing::FakeApp fx;
  fx.framework.set_emit_fails(true);
  emit_state_changed(fx.app, AppState{});
  EXPECT_TRUE(fx.framework.events().empty());
}

}  // namespace
}  // namespace tavrin
