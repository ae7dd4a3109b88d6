// The pages' contract (ui/contract/bridge-contract.json, written from ui/src/core/contract.ts) against
// the native side: the dispatcher's table and the keys its commands read, the command grants of
// each window, and the framework commands the page bridge implements.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_config.h"
#include "app/page_bridge.h"
#include "program/wiring.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

Json contract() {
  const auto file = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "ui" / "contract" / "bridge-contract.json";
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// A well-formed value of each shape the contract names for an argument.
Json sample(const std::string& shape) {
  if (shape == "string") return "contract-check";
  if (shape == "number") return 10;
  if (shape == "unknown") return nullptr;
  if (shape == "ModelProfile") return "small";
  if (shape == "Settings") {
    return Json::parse(R"({"hotkey":"ctrl+shift+space","hotkeyMode":"ptt","language":"fr","vocabularyProfile":"all",
      "microphoneId":"default","insertionMode":"direct","sttBackend":"whisper_local","whisperModelProfile":"small",
      "autostart":false,"muteSystemAudioDuringRecording":false,"maxRecordingSecs":60,"clipboardRestoreMs":500,
      "appLanguage":"auto","overlayVisibility":"during_activity"})");
  }
  if (shape == "Transforms") {
    return Json::parse(
        R"({"removeFiller":false,"autoPunctuation":true,"capitalizeSentences":true,"fixSpelling":false,"formatNumbers":false})");
  }
  // The pages send new records without createdAt and updatedAt.
  if (shape == "Snippet") return Json::parse(R"({"id":"c1","cue":"sig","aliases":[],"content":"text"})");
  if (shape == "DictionaryEntry") return Json::parse(R"({"id":"c1","phrase":"jason","replacement":"JSON","caseSensitive":false})");
  if (shape == "FileDialogOptions") return Json::parse(R"({"multiple":false,"directory":false,"filters":[]})");
  ADD_FAILURE() << "no sample for the shape " << shape;
  return nullptr;
}

Json samples(const Json& args, const std::string& leave_out = {}) {
  Json payload = Json::object();
  for (const auto& [key, shape] : args.items()) {
    if (key != leave_out) payload[key] = sample(shape.get<std::string>());
  }
  return payload;
}

TEST(BridgeContractTest, PagesCallOnlyCommandsOfTheDispatcherTable) {
  const Json commands = contract().at("commands");
  ASSERT_FALSE(commands.empty());
  for (const auto& [name, _] : commands.items()) EXPECT_TRUE(Dispatcher::is_command_name(name)) << name;
}

TEST(BridgeContractTest, EachArgumentKeyIsOneTheCommandReads) {
  testing::TempDir home;
  testing::ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  const Json commands = contract().at("commands");
  ASSERT_FALSE(commands.empty());
  for (const auto& [name, spec] : commands.items()) {
    const Json& args = spec.at("args");
    for (const auto& [key, _] : args.items()) {
      testing::FakeApp fx;
      register_all_commands(fx.dispatcher);
      fx.make_runtime();
      auto a = fx.call(name, samples(args, key));
      EXPECT_FALSE(a.resolved) << name << " without " << key;
      EXPECT_EQ(a.error(), "invalid args `" + key + "` for command `" + name + "`: missing required key " + key)
          << name << " without " << key;
    }
  }
}

TEST(BridgeContractTest, CommandsReadNoKeyBeyondTheContract) {
  // Without the shared state a command stops at its first use of it: whatever it reads before
  // that, the contract's arguments must supply.
  testing::TempDir home;
  testing::ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
  const Json commands = contract().at("commands");
  ASSERT_FALSE(commands.empty());
  for (const auto& [name, spec] : commands.items()) {
    testing::FakeApp fx;
    register_all_commands(fx.dispatcher);
    auto a = fx.call(name, samples(spec.at("args")));
    if (!a.resolved) {
      EXPECT_EQ(a.error().find("invalid args"), std::string::npos) << name << ": " << a.error();
    }
  }
}

TEST(BridgeContractTest, FrameworkCommandsAreGrantedToTheWindowsThatCallThem) {
  const Json framework = contract().at("frameworkCommands");
  ASSERT_FALSE(framework.empty());
  for (const auto& [name, spec] : framework.items()) {
    ASSERT_TRUE(is_framework_command(name)) << name;
    for (const auto& window : spec.at("windows")) {
      EXPECT_TRUE(check_command_allowed(name, window.get<std::string>()).ok()) << name << " from " << window;
    }
    // The grants the stand-in bridge applies are the native ones.
    const Json& grants = spec.at("grants");
    for (const char* window : {"main", "overlay"}) {
      const bool listed = std::find(grants.begin(), grants.end(), Json(window)) != grants.end();
      EXPECT_EQ(check_command_allowed(name, window).ok(), listed) << name << " from " << window;
    }
  }
}

TEST(BridgeContractTest, FrameworkCommandsAreImplementedByThePageBridge) {
  testing::FakeApp fx;
  Updater updater{[] {
    UpdaterOptions o;
    o.endpoint = "https://127.0.0.1:9/latest.json";
    o.current_version = "1.1.3";
    o.timeout = std::chrono::milliseconds(2'000);
    return o;
  }()};
  PageBridge bridge{fx.app, fx.dispatcher, updater};
  platform::WindowConfig overlay;
  overlay.label = "overlay";
  (void)fx.framework.create_window(overlay);
  const Json framework = contract().at("frameworkCommands");
  ASSERT_FALSE(framework.empty());
  for (const auto& [name, spec] : framework.items()) {
    const std::string window = spec.at("windows").at(0).get<std::string>();
    Json args = samples(spec.at("args"));
    if (args.contains("label")) args["label"] = window;
    CommandOutcome outcome;
    try {
      outcome = bridge.run_framework_command(window, name, args);
    } catch (const std::exception& e) {
      outcome = CommandOutcome::fail(e.what());
    }
    if (!outcome.ok()) {
      EXPECT_NE(outcome.error(), "Command " + name + " not found") << name;
    }
  }
}

}  // namespace
}  // namespace tavrin
