#pragma once
// Debug checks on how threads use the runtime: which thread is the main thread, how many
// holdings of the runtime lock the current thread has, and the report of a broken rule.

#include <functional>
#include <string_view>

namespace tavrin {

#ifdef TAVRIN_CHECKS
inline constexpr bool kChecksEnabled = true;
#else
inline constexpr bool kChecksEnabled = false;
#endif

// Reports a broken threading rule. By default the rule is logged as an error and the process
// aborts; tests install a handler that records it (and throws, so that the caller does not go
// on into the deadlock the rule prevents).
void check_failed(std::string_view rule);

using CheckHandler = std::function<void(std::string_view rule)>;
// Installs a handler (empty restores the default); returns the previous one.
CheckHandler set_check_handler(CheckHandler handler);

// Checks `condition` in checked builds (every build type but Release).
inline void check(bool condition, std::string_view rule) {
  if constexpr (kChecksEnabled) {
    if (!condition) check_failed(rule);
  }
}

// True on the thread that runs the desktop framework's main loop, while it is marked so.
bool on_main_thread();

// Marks the current thread as the main thread for the lifetime of the object (the framework
// around its main loop; the fake framework while it drains its main-thread queue).
class MainThreadScope {
 public:
  MainThreadScope();
  ~MainThreadScope();
  MainThreadScope(const MainThreadScope&) = delete;
  MainThreadScope& operator=(const MainThreadScope&) = delete;

 private:
  bool previous_;
};

// How many holdings of the runtime lock the current thread has right now.
int runtime_lock_depth();
// Kept by the runtime lock's guard.
void note_runtime_lock(int delta);

}  // namespace tavrin
