// The audio commands: the microphone list and the microphone test with its status.
#include "usecases/audio_commands.h"

#include <future>

#include "audio/microphones.h"

namespace tavrin {

namespace {

void set_status_idle(AppHandle& app, const RuntimeHandle& runtime) {
  auto rt = runtime->lock();
  rt->state.status = AppStatus::Idle;
  announce_status_change(app, rt);
}

}  // namespace

CommandOutcome test_microphone(AppHandle& app, const RuntimeHandle& runtime) {
  std::string microphone_id;
  {
    auto rt = runtime->lock();
    // A test would overwrite the status of a dictation under way and lose it: refuse instead.
    if (rt->state.status == AppStatus::Recording || rt->state.status == AppStatus::Transcribing) {
      return CommandOutcome::fail(kMicTestRefusedText);
    }
    rt->state.status = AppStatus::Recording;
    announce_status_change(app, rt);
    microphone_id = rt->settings.microphone_id;
  }

  std::optional<std::string> failure;
  try {
    Timers& timers = app.timers();
    platform::AudioHost& host = app.audio_host();
    failure = app.tasks()
                  .spawn_blocking([microphone_id, &host, &timers] { return run_microphone_test(microphone_id, host, timers); })
                  .get();
  } catch (const std::exception& e) {
    failure = std::string(e.what());
  } catch (...) {
    failure = std::string("the microphone test ended abnormally");
  }

  if (!failure) {
    set_status_idle(app, runtime);
    return CommandOutcome();
  }
  RuntimeHandle handle = runtime;
  app.tasks().spawn([&app, handle] { set_status_idle(app, handle); });
  return CommandOutcome::fail(*failure);
}

void register_audio_commands(Dispatcher& dispatcher) {
  dispatcher.add("list_microphones", [](CommandContext& ctx) -> CommandOutcome {
    auto list = list_microphones(ctx.app().audio_host());
    if (!list.ok()) return list.error();
    Json out = Json::array();
    for (const auto& m : list.value()) out.push_back(to_json(m));
    return out;
  });
  dispatcher.add("test_microphone", [](CommandContext& ctx) -> CommandOutcome {
    return test_microphone(ctx.app(), ctx.runtime_handle());
  });
}

}  // namespace tavrin
