// The thread marks and the report of a broken threading rule.
#include "base/thread_checks.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "base/logging.h"

namespace tavrin {

namespace {
std::mutex g_handler_mutex;
CheckHandler g_handler;
thread_local bool t_main_thread = false;
thread_local int t_lock_depth = 0;
}  // namespace

void check_failed(std::string_view rule) {
  CheckHandler handler;
  {
    std::lock_guard lock(g_handler_mutex);
    handler = g_handler;
  }
  if (handler) {
    handler(rule);
    return;
  }
  log_error("tavrin_lib::runtime", "Broken threading rule: {}", rule);
  flush_logging();
  std::fprintf(stderr, "Broken threading rule: %.*s\n", static_cast<int>(rule.size()), rule.data());
  std::abort();
}

CheckHandler set_check_handler(CheckHandler handler) {
  std::lock_guard lock(g_handler_mutex);
  CheckHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

bool on_main_thread() { return t_main_thread; }

MainThreadScope::MainThreadScope() : previous_(t_main_thread) { t_main_thread = true; }
MainThreadScope::~MainThreadScope() { t_main_thread = previous_; }

int runtime_lock_depth() { return t_lock_depth; }
void note_runtime_lock(int delta) { t_lock_depth += delta; }

}  // namespace tavrin
