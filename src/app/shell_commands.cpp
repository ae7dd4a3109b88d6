// The shell's commands: the state snapshot, quitting, the logs folder and saving a text file.
#include "app/shell_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/logging.h"

namespace tavrin {

namespace {

constexpr std::string_view kTarget = "tavrin_lib::commands";

// A dictation or file whose text is being made or pasted: its history row is not written yet.
bool in_flight(AppStatus status) { return status == AppStatus::Transcribing; }

// What a quit finds when it begins: the stage before it (a first quit moves it to waiting) and
// whether a transcription is under way.
struct QuitStart {
  QuitStage stage;
  bool transcribing;
};

QuitStart begin_quit(const RuntimeHandle& runtime) {
  auto rt = runtime->lock();
  QuitStart start{rt->quit_stage, in_flight(rt->state.status)};
  if (start.stage == QuitStage::Running) rt->quit_stage = QuitStage::Waiting;
  return start;
}

// The first quit's wait for the transcription under way, as long as it takes. False when
// another quit closed the dictations meanwhile: that one ends the application.
bool wait_for_transcription(AppHandle& app, const RuntimeHandle& runtime) {
  log_info(kTarget, "Waiting for the dictation under way before quitting");
  while (true) {
    sleep_for(app.timers(), kQuitStatusPoll);
    auto rt = runtime->lock();
    if (rt->quit_stage != QuitStage::Waiting) return false;
    if (!in_flight(rt->state.status)) break;
  }
  log_info(kTarget, "The dictation under way has ended; quitting");
  return true;
}

// Every quit but the one that waits goes on to end the application: true.
bool settle_dictations_before_quitting(AppHandle& app, const RuntimeHandle& runtime) {
  const QuitStart start = begin_quit(runtime);
  if (start.stage == QuitStage::Waiting && start.transcribing) {
    log_warn(kTarget, "Quit asked again while waiting for the dictation under way; quitting without it");
  }
  if (start.stage == QuitStage::Running && start.transcribing && !wait_for_transcription(app, runtime)) return false;
  (void)close_dictations(app, runtime);  // an abandoned transcription is told by the close and at exit
  return true;
}

}  // namespace

bool close_dictations(AppHandle& app, const RuntimeHandle& runtime) {
  const uint64_t deadline = app.clock().monotonic_ms() + static_cast<uint64_t>(kQuitDeliveryWait.count());
  bool told_of_wait = false;
  while (true) {
    {
      auto rt = runtime->lock();
      rt->quit_stage = QuitStage::Closed;
      const bool timed_out = app.clock().monotonic_ms() >= deadline;
      if (!rt->delivering || timed_out) {
        if (!rt->transcription_abandoned && (rt->delivering || in_flight(rt->state.status))) {
          rt->transcription_abandoned = true;
          if (rt->delivering) {
            log_error(kTarget, "The dictation under way did not finish pasting and saving within {} s; it is abandoned "
                      "at quit", kQuitDeliveryWait.count() / 1000);
          } else {
            log_error(kTarget, "The transcription under way is abandoned at quit: its text is neither pasted nor saved");
          }
        }
        return rt->transcription_abandoned;
      }
    }
    if (!told_of_wait) log_info(kTarget, "Waiting for the dictation under way to be pasted and saved before quitting");
    told_of_wait = true;
    sleep_for(app.timers(), kQuitStatusPoll);
  }
}

void end_application(AppHandle& app, const RuntimeHandle& runtime, AppEnding ending) {
  if (runtime && !settle_dictations_before_quitting(app, runtime)) return;
  flush_logging();
  if (ending == AppEnding::Restart) {
    app.framework().restart();
  } else {
    app.framework().exit(0);
  }
}

void quit_application(AppHandle& app, const RuntimeHandle& runtime) { end_application(app, runtime, AppEnding::Exit); }

void register_state_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_app_state", [](CommandContext& ctx) -> CommandOutcome {
    AppState copy;
    {
      auto rt = ctx.runtime().lock();
      copy = rt->state;
    }
    return to_json(copy);
  });
}

std::string suggested_save_name(const std::string& default_filename) {
  std::string name = std::filesystem::path(default_filename).filename().string();
  if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return "transcription.txt";
  return name;
}

Status write_text_file(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return AppError::other(os_error_text(std::error_code(errno, std::generic_category())));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = n < 0 ? errno : EIO;
      ::close(fd);
      return AppError::other(n < 0 ? os_error_text(std::error_code(code, std::generic_category())) : "failed to write whole buffer");
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return AppError::other(os_error_text(std::error_code(errno, std::generic_category())));
  return {};
}

void register_shell_commands(Dispatcher& dispatcher, std::function<std::filesystem::path()> logs_dir) {
  dispatcher.add("quit_app", [](CommandContext& ctx) -> CommandOutcome {
    quit_application(ctx.app(), ctx.runtime_if_managed());
    return {};
  });

  dispatcher.add("open_logs_dir", [logs_dir](CommandContext& ctx) -> CommandOutcome {
    const auto dir = logs_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (auto s = ctx.app().framework().open_path(dir); !s.ok()) return CommandOutcome::fail(s.error().display());
    return {};
  });

  dispatcher.add("save_text_file", [](CommandContext& ctx) -> CommandOutcome {
    auto default_filename = ctx.arg<std::string>("defaultFilename");
    auto text = ctx.arg<std::string>("text");
    platform::SaveDialogOptions options;
    options.default_filename = suggested_save_name(default_filename);
    options.filters = {{"Text", {"txt"}}};
    auto chosen = ctx.app().framework().save_file_dialog(options);
    if (!chosen) return CommandOutcome::fail("save_cancelled");
    std::error_code ec;
    if (chosen->empty() || std::filesystem::is_directory(*chosen, ec)) return CommandOutcome::fail("invalid_save_path");
    if (auto s = write_text_file(*chosen, text); !s.ok()) return CommandOutcome::fail(s.error().display());
    return {};
  });
}

}  // namespace tavrin
