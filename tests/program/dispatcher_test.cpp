// Guards the command dispatcher: the name table, unknown names, and one answer per call.
#include <gtest/gtest.h>

#include <latch>
#include <set>

#include "program/wiring.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

TEST(DispatcherTest, KnowsExactlyTheThirtyOneNames) {
  std::set<std::string_view> unique(kCommandNames.begin(), kCommandNames.end());
  EXPECT_EQ(unique.size(), 31u);
  testing::FakeApp fx;
  for (const char* name : {"Get_app_state", "get_app_state ", " get_app_state", "GET_APP_STATE", "get_app", ""}) {
    Call c;
    c.command = name;
    EXPECT_FALSE(fx.dispatcher.invoke_handler(std::move(c))) << name;
  }
  Call c;
  c.command = "get_app_state";
  EXPECT_TRUE(fx.dispatcher.invoke_handler(std::move(c)));
}

TEST(DispatcherTest, UnknownNameIsRejectedWithTheNotFoundText) {
  testing::FakeApp fx;
  auto a = fx.call("get_app_state ");
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.error().find("get_app_state "), std::string::npos);
}

TEST(DispatcherTest, CommandWithoutBodyRejectsClearly) {
  testing::FakeApp fx;
  auto a = fx.call("toggle_recording");
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.error().find("toggle_recording"), std::string::npos);
}

struct ArgCase {
  const char* payload;
  bool accepted;
  const char* fragment;  // in the rejection text
};

TEST(DispatcherTest, ArgumentsAreReadByExactKeyAndType) {
  testing::FakeApp fx;
  fx.make_runtime();
  std::atomic<int> body_runs{0};
  fx.dispatcher.add("hide_overlay_for_minutes", [&](CommandContext& ctx) -> CommandOutcome {
    auto minutes = ctx.arg<uint64_t>("minutes");
    ctx.runtime();
    ++body_runs;
    return Json(minutes);
  });
  fx.dispatcher.add("set_overlay_size", [&](CommandContext& ctx) -> CommandOutcome {
    double w = ctx.arg<double>("width");
    double h = ctx.arg<double>("height");
    return Json(w + h);
  });
  fx.dispatcher.add("save_text_file", [&](CommandContext& ctx) -> CommandOutcome {
    auto name = ctx.arg<std::string>("defaultFilename");
    auto text = ctx.arg<std::string>("text");
    ++body_runs;
    return CommandOutcome();
  });

  const std::vector<std::pair<std::string, ArgCase>> cases = {
      {"hide_overlay_for_minutes", {R"({"minutes":-1})", false, "minutes"}},
      {"hide_overlay_for_minutes", {R"({"minutes":2.5})", false, "minutes"}},
      {"hide_overlay_for_minutes", {R"({"minutes":"3"})", false, "minutes"}},
      {"hide_overlay_for_minutes", {R"({"Minutes":3})", false, "minutes"}},
      {"hide_overlay_for_minutes", {R"({"minutes":0})", true, "0"}},
      {"hide_overlay_for_minutes", {R"({"minutes":10,"extra":null})", true, "10"}},
      {"set_overlay_size", {R"({"width":220,"height":52})", true, "272"}},
      {"set_overlay_size", {R"({"width":220.5,"height":52})", true, "272.5"}},
      {"save_text_file", {R"({"text":"x"})", false, "defaultFilename"}},
      {"save_text_file", {R"({"defaultFilename":null,"text":"x"})", false, "defaultFilename"}},
      {"save_text_file", {R"({"defaultFilename":"a.txt","text":"x"})", true, "null"}},
  };
  for (const auto& [command, c] : cases) {
    int before = body_runs.load();
    auto a = fx.call(command, Json::parse(c.payload));
    EXPECT_EQ(a.resolved, c.accepted) << command << " " << c.payload << " -> " << a.json;
    EXPECT_NE(a.json.find(c.fragment), std::string::npos) << a.json;
    if (!c.accepted) {
      EXPECT_EQ(body_runs.load(), before) << "the body ran for " << c.payload;
      EXPECT_NE(a.error().find(command), std::string::npos) << a.json;
    }
  }
}

TEST(DispatcherTest, RuntimeNotManagedIsRejected) {
  testing::FakeApp fx;
  register_all_commands(fx.dispatcher);
  auto a = fx.call("get_app_state");
  EXPECT_FALSE(a.resolved);
  EXPECT_NE(a.error().find("runtime"), std::string::npos);
}

TEST(DispatcherTest, OutcomesBecomeAnswers) {
  testing::FakeApp fx;
  fx.dispatcher.add("quit_app", [](CommandContext&) -> CommandOutcome { return CommandOutcome(); });
  fx.dispatcher.add("open_logs_dir", [](CommandContext&) -> CommandOutcome { return AppError::no_audio(); });
  fx.dispatcher.add("get_app_data_dir", [](CommandContext&) -> CommandOutcome { throw std::runtime_error("boom"); });
  auto ok = fx.call("quit_app");
  EXPECT_TRUE(ok.resolved);
  EXPECT_EQ(ok.json, "null");
  auto failed = fx.call("open_logs_dir");
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.json, "\"No audio samples recorded\"");
  auto thrown = fx.call("get_app_data_dir");
  EXPECT_FALSE(thrown.resolved);
  EXPECT_EQ(thrown.error(), "boom");
}

TEST(DispatcherTest, EveryCallIsAnsweredExactlyOnceWhileCallsRunConcurrently) {
  testing::FakeApp fx(testing::FakeApp::Threads::Pool);
  fx.make_runtime();
  fx.dispatcher.add("update_settings", [](CommandContext& ctx) -> CommandOutcome {
    auto rt = ctx.runtime().lock();
    rt->recording_generation += 1;
    return CommandOutcome();
  });
  constexpr int kCalls = 200;
  std::atomic<int> answers{0};
  std::latch all_answered(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    Call c;
    c.command = (i % 3 == 0) ? "no_such_command" : "update_settings";
    c.responder = [&](bool, std::string) {
      ++answers;
      all_answered.count_down();
    };
    fx.dispatcher.dispatch(std::move(c));
  }
  all_answered.wait();
  fx.tasks.wait_idle();
  EXPECT_EQ(answers.load(), kCalls);
  EXPECT_EQ(fx.runtime->lock()->recording_generation, static_cast<uint64_t>(kCalls - (kCalls + 2) / 3));
}

}  // namespace
}  // namespace tavrin
