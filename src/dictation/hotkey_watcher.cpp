// The shortcut watcher loop: registration with retries, press and release events, changes.
#include "dictation/hotkey_watcher.h"

#include <pthread.h>


#include "base/logging.h"
#include "dictation/recording.h"
#include "runtime/state.h"

namespace tavrin {

namespace {

constexpr std::string_view kTarget = "tavrin_lib";

std::optional<platform::HotkeyState> next_hotkey_state(platform::HotkeySource& source, uint32_t id) {
  while (auto event = source.next_event()) {
    if (event->id == id) return event->state;  // events of other ids are thrown away
  }
  return std::nullopt;
}

}  // namespace

std::chrono::seconds hotkey_retry_delay(uint32_t failures) {
  static constexpr std::chrono::seconds kDelays[] = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                     std::chrono::seconds(5), std::chrono::seconds(10),
                                                     std::chrono::seconds(30)};
  return kDelays[std::min<uint32_t>(failures, 4)];
}

const char* hotkey_mode_name(HotkeyMode mode) { return mode == HotkeyMode::Toggle ? "Toggle" : "Ptt"; }

HotkeyWatcher::HotkeyWatcher(platform::HotkeySource& source, std::shared_ptr<HotkeyMailbox> requests,
                             const Clock& clock, HotkeyTasks tasks, HotkeyTaskPoster post, std::string hotkey,
                             HotkeyMode mode)
    : source_(source),
      requests_(std::move(requests)),
      clock_(clock),
      tasks_(std::move(tasks)),
      post_(std::move(post)),
      hotkey_(std::move(hotkey)),
      mode_(mode),
      next_attempt_ms_(clock.monotonic_ms()) {}

void HotkeyWatcher::run(std::stop_token stop, Timers& timers) {
  // A request or a stop ends the wait between rounds.
  if (requests_) requests_->set_waker([this] { source_.wake(); });
  {
    std::stop_callback on_stop(stop, [this] { source_.wake(); });
    while (!stop.stop_requested()) {
      tick();
      if (stop.stop_requested()) break;
      source_.wait(timers, next_wait());
    }
  }
  if (requests_) requests_->set_waker({});
}

std::optional<std::chrono::milliseconds> HotkeyWatcher::next_wait() const {
  const uint64_t now = clock_.monotonic_ms();
  auto until = [now](uint64_t due) { return std::chrono::milliseconds(due > now ? due - now : 0); };
  if (std::holds_alternative<std::monostate>(registration_)) return until(next_attempt_ms_);
  if (std::holds_alternative<ModifierOnly>(registration_)) return until(next_poll_ms_);
  if (source_.watching_release()) return kHotkeyTick;
  return std::nullopt;
}

void HotkeyWatcher::tick() {
  // 1. The system's messages: this is where registered combinations are seen.
  source_.dispatch();

  // 2. Requests, each answered before the next is taken.
  if (requests_) {
    while (auto request = requests_->try_recv()) apply(*request);
  }

  // 3. Registration, while nothing is registered.
  if (std::holds_alternative<std::monostate>(registration_)) {
    const uint64_t now = clock_.monotonic_ms();
    if (now < next_attempt_ms_) return;
    auto registered = register_hotkey(source_, hotkey_);
    if (!registered) {
      const auto delay = hotkey_retry_delay(failures_);
      ++failures_;
      next_attempt_ms_ = now + static_cast<uint64_t>(std::chrono::milliseconds(delay).count());
      log_warn(kTarget, "Hotkey watcher failed to start: {}; retrying in {}s", registered.error().display(),
               delay.count());
      return;
    }
    registration_ = std::move(*registered);
    failures_ = 0;
    log_info(kTarget, "Hotkey watcher ready: {} (mode: {})", hotkey_, hotkey_mode_name(mode_));
  }

  // 4. Events of the shortcut.
  std::vector<Event> events;
  if (auto* modifiers = std::get_if<ModifierOnly>(&registration_)) {
    const uint64_t now = clock_.monotonic_ms();
    if (now >= next_poll_ms_) {
      next_poll_ms_ = now + static_cast<uint64_t>(kHotkeyTick.count());
      poll_modifiers(*modifiers, events);
    }
  } else if (auto* registered = std::get_if<Registered>(&registration_)) {
    drain_registered(*registered, events);
  }

  // 5. Responses, in event order.
  for (Event event : events) respond(event);
}

void HotkeyWatcher::poll_modifiers(ModifierOnly& reg, std::vector<Event>& events) {
  size_t down = 0;
  for (const auto& group : reg.groups) {
    for (int32_t vk : group) {
      if (source_.key_down(vk)) {
        ++down;
        break;
      }
    }
  }
  const bool all = down == reg.groups.size();
  const bool some = down > 0;
  if (!reg.held) {
    if (all) {
      events.push_back(Event::Pressed);
      reg.held = true;
      reg.partial_ticks = reg.release_ticks = 0;
    }
    return;
  }
  if (all) {
    reg.partial_ticks = reg.release_ticks = 0;
  } else if (some) {
    reg.release_ticks = 0;
    if (++reg.partial_ticks >= kModifierPartialTicks) {
      events.push_back(Event::Released);
      reg.held = false;
      reg.partial_ticks = reg.release_ticks = 0;
    }
  } else {
    reg.partial_ticks = 0;
    if (++reg.release_ticks >= kModifierReleaseTicks) {
      events.push_back(Event::Released);
      reg.held = false;
      reg.partial_ticks = reg.release_ticks = 0;
    }
  }
}

void HotkeyWatcher::drain_registered(const Registered& reg, std::vector<Event>& events) {
  while (auto state = next_hotkey_state(source_, reg.hotkey.id)) {
    events.push_back(*state == platform::HotkeyState::Pressed ? Event::Pressed : Event::Released);
  }
}

void HotkeyWatcher::respond(Event event) {
  if (event == Event::Pressed) {
    if (mode_ == HotkeyMode::Toggle) {
      log_info(kTarget, "Hotkey pressed - toggling recording");
      post_(tasks_.toggle);
    } else {
      log_info(kTarget, "Hotkey pressed - starting recording (PTT)");
      post_(tasks_.start);
    }
  } else if (mode_ == HotkeyMode::Ptt) {
    log_info(kTarget, "Hotkey released - stopping recording (PTT)");
    post_(tasks_.stop);
  }
}

void HotkeyWatcher::apply(HotkeyRequest& request) {
  Status outcome = apply_change(request.shortcut);
  if (outcome) {
    hotkey_ = request.shortcut;
    mode_ = request.mode;
    log_info(kTarget, "Hotkey ready: {} (mode: {})", hotkey_, hotkey_mode_name(mode_));
  }
  if (request.reply) request.reply.send(std::move(outcome));
}

Status HotkeyWatcher::apply_change(const std::string& text) {
  // Nothing registered yet: try the new shortcut at once, whatever the retry schedule says.
  if (std::holds_alternative<std::monostate>(registration_)) {
    auto registered = register_hotkey(source_, text);
    if (!registered) return registered.take_error();
    registration_ = std::move(*registered);
    failures_ = 0;
    return {};
  }

  if (is_modifier_only_shortcut(text)) {
    auto groups = modifier_key_groups(text);
    if (!groups) return groups.take_error();
    if (auto* current = std::get_if<Registered>(&registration_)) {
      if (Status gone = unregister_from_window(source_, current->window, current->hotkey); !gone) return gone;
      source_.destroy_window(current->window);
    }
    registration_ = std::move(*groups);
    next_poll_ms_ = 0;  // new groups, not held: read them in this round
    return {};
  }

  auto parsed = parse_hotkey(text);
  if (!parsed) return parsed.take_error();

  if (auto* current = std::get_if<Registered>(&registration_)) {
    if (current->hotkey.id == parsed->id) return {};
    if (Status gone = unregister_from_window(source_, current->window, current->hotkey); !gone) return gone;
    Status registered = register_on_window(source_, current->window, *parsed);
    if (registered) {
      current->hotkey = *parsed;
      return {};
    }
    // Put the old combination back, and make sure it really is back.
    if (Status restored = register_on_window(source_, current->window, current->hotkey); !restored) {
      drop_registration_after_failed_restore(current->hotkey, restored.error());
    }
    return registered;
  }

  // From bare modifiers to a registered combination, on a context of its own.
  auto window = source_.create_window();
  if (!window) return window.take_error();
  if (Status registered = register_on_window(source_, *window, *parsed); !registered) {
    source_.destroy_window(*window);
    return registered;
  }
  registration_ = Registered{*window, *parsed};
  return {};
}

void HotkeyWatcher::drop_registration_after_failed_restore(ParsedHotkey old, const AppError& error) {
  auto& current = std::get<Registered>(registration_);
  source_.destroy_window(current.window);
  registration_ = std::monostate{};
  failures_ = 0;
  next_attempt_ms_ = clock_.monotonic_ms();
  log_warn(kTarget, "Hotkey {} could not be registered again after a refused change: {}; retrying",
           describe_hotkey(old), error.display());
}

HotkeyTasks hotkey_tasks(AppHandle& app, std::shared_ptr<SharedRuntime> runtime) {
  return HotkeyTasks{
      [&app, runtime] { (void)toggle_recording(app, runtime); },
      [&app, runtime] { (void)start_recording(app, runtime); },
      [&app, runtime] { (void)stop_recording_and_transcribe(app, runtime); },
  };
}

HotkeyWatcherThread::~HotkeyWatcherThread() {
  mailbox_->close();
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

std::unique_ptr<HotkeyWatcherThread> start_hotkey_watcher(AppHandle& app, HotkeyTasks tasks, std::string hotkey,
                                                          HotkeyMode mode) {
  return start_hotkey_watcher(app, std::make_shared<HotkeyMailbox>(), std::move(tasks), std::move(hotkey), mode);
}

std::unique_ptr<HotkeyWatcherThread> start_hotkey_watcher(AppHandle& app, std::shared_ptr<HotkeyMailbox> mailbox,
                                                          HotkeyTasks tasks, std::string hotkey, HotkeyMode mode) {
  auto source = app.hotkey_source();
  if (!source) return nullptr;
  if (auto warning = source->session_warning()) log_warn(kTarget, "{}", *warning);

  std::unique_ptr<HotkeyWatcherThread> started(new HotkeyWatcherThread);
  started->mailbox_ = std::move(mailbox);
  started->source_ = source;
  std::shared_ptr<Executor> serial = app.tasks().make_serial();
  started->watcher_ = std::make_unique<HotkeyWatcher>(
      *source, started->mailbox_, app.clock(), std::move(tasks),
      [serial](std::function<void()> task) { serial->post(std::move(task)); }, std::move(hotkey), mode);
  Timers& timers = app.timers();
  HotkeyWatcher& watcher = *started->watcher_;
  started->thread_ = std::jthread([&watcher, &timers](std::stop_token stop) {
    pthread_setname_np(pthread_self(), "tavrin-hotkeys");
    watcher.run(stop, timers);
  });
  return started;
}

}  // namespace tavrin
