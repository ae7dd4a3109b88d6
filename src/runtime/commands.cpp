// The command dispatcher: lookup by name, argument reading and the result or error reply.
#include "runtime/commands.h"

#include <algorithm>

namespace tavrin {

SharedRuntime& CommandContext::runtime() { return *runtime_handle(); }

RuntimeHandle CommandContext::runtime_handle() {
  if (!runtime_) {
    throw ArgumentError(fmt::format(
        "state not managed for field `runtime` on command `{}`. You must call `.manage()` before using this command",
        call_.command));
  }
  return runtime_;
}

const Json* CommandContext::member(std::string_view key) const {
  if (!call_.payload.is_object()) return nullptr;
  auto it = call_.payload.find(std::string(key));
  if (it == call_.payload.end()) return nullptr;
  return &*it;
}

ArgumentError CommandContext::invalid(std::string_view key, std::string_view message) const {
  return ArgumentError(fmt::format("invalid args `{}` for command `{}`: {}", key, call_.command, message));
}

bool Dispatcher::is_command_name(std::string_view name) {
  return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

void Dispatcher::manage(RuntimeHandle runtime) {
  std::lock_guard lock(mutex_);
  runtime_ = std::move(runtime);
}

RuntimeHandle Dispatcher::managed_runtime() {
  std::lock_guard lock(mutex_);
  return runtime_;
}

void Dispatcher::add(std::string_view name, CommandFn body) {
  if (!is_command_name(name)) throw std::invalid_argument(fmt::format("unknown command {}", name));
  std::lock_guard lock(mutex_);
  bodies_[std::string(name)] = std::move(body);
}

bool Dispatcher::invoke_handler(Call call) {
  if (!is_command_name(call.command)) return false;
  const CommandFn* body = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(call.command);
    if (it != bodies_.end()) body = &it->second;
  }
  auto shared_call = std::make_shared<Call>(std::move(call));
  app_.tasks().spawn([this, shared_call, body] { run(*shared_call, body); });
  return true;
}

void Dispatcher::dispatch(Call call) {
  Responder responder = call.responder;
  std::string name = call.command;
  if (!invoke_handler(std::move(call)) && responder) {
    responder(false, to_json_text(Json(fmt::format("Command {} not found", name))));
  }
}

bool Dispatcher::run_now(Call call) {
  if (!is_command_name(call.command)) return false;
  const CommandFn* body = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(call.command);
    if (it != bodies_.end()) body = &it->second;
  }
  run(call, body);
  return true;
}

void Dispatcher::run(Call& call, const CommandFn* body) {
  CommandOutcome outcome;
  if (body == nullptr) {
    outcome = CommandOutcome::fail(fmt::format("Command {} is not available in this build", call.command));
  } else {
    CommandContext context(app_, managed_runtime(), call);
    try {
      outcome = (*body)(context);
    } catch (const ArgumentError& e) {
      outcome = CommandOutcome::fail(e.what());
    } catch (const std::exception& e) {
      outcome = CommandOutcome::fail(AppError::other(e.what()).display());
    }
  }
  if (!call.responder) return;
  if (outcome.ok()) {
    call.responder(true, to_json_text(outcome.value()));
  } else {
    call.responder(false, to_json_text(Json(outcome.error())));
  }
}

}  // namespace tavrin
