#pragma once
// The native half of the pages' API: every call from a page is checked against the command
// grants of its window, then goes to the dispatcher (the program's commands) or to the
// framework commands built here (events, windows, dialogs, version, updater, process).

#include "app/updater.h"
#include "runtime/commands.h"

namespace tavrin {

class PageBridge {
 public:
  PageBridge(AppHandle& app, Dispatcher& dispatcher, Updater& updater)
      : app_(app), dispatcher_(dispatcher), updater_(updater) {}

  // On the thread that receives page messages; starts a task and returns at once.
  void handle(platform::PageCall call);

  // One framework command from window `window` (already allowed), run on a worker thread.
  CommandOutcome run_framework_command(const std::string& window, const std::string& command, const Json& args);

 private:
  AppHandle& app_;
  Dispatcher& dispatcher_;
  Updater& updater_;
};

}  // namespace tavrin
