// Tray icon, menu handlers and the status tooltip.
#include "app/tray.h"

#include <fmt/format.h>

#include "app/shell_commands.h"
#include "base/logging.h"

namespace tavrin {

std::string tray_tooltip_text(const AppState& state) {
  switch (state.status) {
    case AppStatus::Idle:
      return "Tavrin - Ready";
    case AppStatus::Recording:
      return "Tavrin - Recording";
    case AppStatus::Transcribing:
      return "Tavrin - Transcribing";
    case AppStatus::Done:
      return "Tavrin - Done";
    case AppStatus::Error:
      break;
  }
  return fmt::format("Tavrin - Error: {}", state.error_message ? *state.error_message : "unknown");
}

std::vector<platform::TrayMenuItem> tray_menu_items() {
  return {{"open", "Ouvrir Tavrin"},
          {"toggle", "Demarrer / Arreter"},
          {"test_mic", "Tester le micro"},
          {"settings", "Parametres"},
          {"quit", "Quitter"}};
}

Status build_tray(AppHandle& app, TrayActions actions) {
  platform::TrayConfig config;
  config.tooltip = "Tavrin - Idle";
  config.items = tray_menu_items();
  config.on_item = [&app, actions](const std::string& id) { handle_tray_menu_event(app, actions, id); };
  config.on_click = [&app] { handle_tray_icon_click(app); };
  return app.framework().create_tray(config);
}

void update_tray_tooltip(AppHandle& app, const AppState& state) {
  auto& fw = app.framework();
  // The tooltip only mirrors the state: a change that does not take is logged and the next one
  // replaces it.
  Status ran = fw.run_on_main_thread(
      [&fw, text = tray_tooltip_text(state)] {
        if (auto s = fw.set_tray_tooltip(text); !s.ok()) {
          log_warn("tavrin_lib::tray", "Failed to update the tray tooltip: {}", s.error().display());
        }
      },
      kTooltipWait);
  if (!ran.ok()) log_warn("tavrin_lib::tray", "Failed to update the tray tooltip: {}", ran.error().display());
}

namespace {
bool show_main(AppHandle& app) {
  auto& fw = app.framework();
  if (!fw.has_window("main")) return false;
  (void)fw.show_window("main");
  (void)fw.focus_window("main");
  return true;
}
}  // namespace

void handle_tray_icon_click(AppHandle& app) { show_main(app); }

void handle_tray_menu_event(AppHandle& app, const TrayActions& actions, std::string_view id) {
  if (id == "open") {
    show_main(app);
  } else if (id == "toggle") {
    if (actions.run_command) actions.run_command("toggle_recording");
  } else if (id == "test_mic") {
    if (actions.run_command) actions.run_command("test_microphone");
  } else if (id == "settings") {
    if (show_main(app)) (void)app.framework().emit_all("navigate-to", "\"/settings\"");
  } else if (id == "quit") {
    log_info("tavrin_lib::tray", "Quit from tray");
    // The quit may wait for a dictation being pasted, which needs the main loop: it runs as a
    // task of its own, never here on the main thread.
    if (actions.run_command) {
      actions.run_command("quit_app");
    } else {
      quit_application(app, nullptr);
    }
  }
}

}  // namespace tavrin
