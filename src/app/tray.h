#pragma once
// The tray icon and its five-item menu, and the tooltip that follows the status.

#include <chrono>
#include <functional>
#include <string>

#include "runtime/commands.h"
#include "runtime/state.h"

namespace tavrin {

std::string tray_tooltip_text(const AppState& state);
std::vector<platform::TrayMenuItem> tray_menu_items();

// How the tray reaches the rest of the application: starting a command as its own task (the
// toggle, the microphone test, and "Quitter", which runs `quit_app`). Without it, "Quitter"
// ends the process at once.
struct TrayActions {
  std::function<void(std::string command)> run_command;
};

Status build_tray(AppHandle& app, TrayActions actions);

// How long a status change waits for the main loop to apply the tooltip.
inline constexpr std::chrono::milliseconds kTooltipWait{1000};

// Lock held; after "state-changed", before the overlay refresh. Applied on the main thread:
// another thread waits until it is (at most kTooltipWait; a late change still lands), the main
// thread applies it at once. Failures are dropped.
void update_tray_tooltip(AppHandle& app, const AppState& state);

void handle_tray_menu_event(AppHandle& app, const TrayActions& actions, std::string_view id);
void handle_tray_icon_click(AppHandle& app);

}  // namespace tavrin
