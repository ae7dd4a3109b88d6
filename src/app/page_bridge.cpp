// Page calls: the grant check, then the dispatcher or the framework commands.
#include "app/page_bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "app/app_config.h"
#include "app/shell_commands.h"
#include "base/logging.h"

namespace tavrin {

namespace {

std::string text_arg(const Json& args, const char* key, std::string fallback = {}) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw ArgumentError(fmt::format("invalid args `{}`: expected a string", key));
  return it->get<std::string>();
}

double number_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) throw ArgumentError(fmt::format("invalid args `{}`: expected a number", key));
  return it->get<double>();
}

CommandOutcome from_status(const Status& s) {
  if (!s.ok()) return CommandOutcome::fail(s.error().display());
  return {};
}

std::vector<std::pair<std::string, std::vector<std::string>>> filters_of(const Json& options) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    std::vector<std::string> extensions;
    if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
      for (const auto& x : *e)
        if (x.is_string()) extensions.push_back(x.get<std::string>());
    }
    out.emplace_back(text_arg(f, "name"), std::move(extensions));
  }
  return out;
}

bool is_command_alphabet(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '|';
  });
}

// The call's arguments: a JSON object of named arguments (no text: none), or the refusal text.
std::variant<Json, std::string> read_call_args(std::string_view command, std::string_view text) {
  if (text.empty()) return Json::object();
  Json args;
  try {
    args = Json::parse(text);
  } catch (const Json::parse_error& e) {
    const std::string_view what = e.what();
    if (what.find("surrogate") != std::string_view::npos) {
      return fmt::format("invalid args for command `{}`: a string holds a lone UTF-16 surrogate, which is not text",
                         command);
    }
    return fmt::format("invalid args for command `{}`: not JSON", command);
  }
  if (!args.is_object()) {
    return fmt::format("invalid args for command `{}`: expected a JSON object of named arguments, found {}", command,
                       describe_json_value(args));
  }
  return args;
}

}  // namespace

void PageBridge::handle(platform::PageCall call) {
  auto reply = call.reply;
  auto refuse = [&reply](const std::string& text) {
    if (reply) reply(false, to_json_text(Json(text)));
  };
  // The grants and the dispatcher look at this same whole name; a NUL or any other character
  // that no command name has refuses it before either of them.
  if (!is_command_alphabet(call.command)) {
    refuse(fmt::format("invalid command name {}: a command name holds only ASCII letters, digits, \"_\", \":\" and \"|\"",
                       to_json_text(Json(call.command))));
    return;
  }
  if (auto allowed = check_command_allowed(call.command, call.window); !allowed.ok()) {
    refuse(allowed.error().display());
    return;
  }
  auto read = read_call_args(call.command, call.args_json);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    refuse(*refusal);
    return;
  }
  Json args = std::move(std::get<Json>(read));
  if (!is_framework_command(call.command)) {
    Call c;
    c.command = std::move(call.command);
    c.payload = std::move(args);
    c.window = std::move(call.window);
    c.responder = std::move(reply);
    dispatcher_.dispatch(std::move(c));
    return;
  }
  auto shared = std::make_shared<std::tuple<std::string, std::string, Json>>(std::move(call.window),
                                                                           std::move(call.command), std::move(args));
  app_.tasks().spawn([this, shared, reply] {
    auto& [window, command, payload] = *shared;
    CommandOutcome outcome;
    try {
      outcome = run_framework_command(window, command, payload);
    } catch (const std::exception& e) {
      outcome = CommandOutcome::fail(e.what());
    }
    if (!reply) return;
    if (outcome.ok()) {
      reply(true, to_json_text(outcome.value()));
    } else {
      reply(false, to_json_text(Json(outcome.error())));
    }
  });
}

namespace {

CommandOutcome not_found(const std::string& command) {
  return CommandOutcome::fail(fmt::format("Command {} not found", command));
}

// The event plugin: a window's listeners and the events the pages send.
CommandOutcome event_command(platform::Framework& fw, const std::string& window, const std::string& name,
                             const std::string& command, const Json& args) {
  if (name == "event|listen") {
    auto id = fw.listen(window, text_arg(args, "event"));
    if (!id.ok()) return CommandOutcome::fail(id.error().display());
    return Json(*id);
  }
  if (name == "event|unlisten") {
    auto it = args.find("id");
    if (it == args.end() || !it->is_number_unsigned()) throw ArgumentError("invalid args `id`: expected an unsigned integer");
    return from_status(fw.unlisten(window, it->get<uint64_t>()));
  }
  if (name == "event|emit" || name == "event|emit_to") {
    auto payload = args.contains("payload") ? to_json_text(args["payload"]) : std::string("null");
    std::string event = text_arg(args, "event");
    if (name == "event|emit") return from_status(fw.emit_all(event, payload));
    std::string target;
    if (auto t = args.find("target"); t != args.end() && t->is_object()) {
      target = text_arg(*t, "label");
    } else {
      target = text_arg(args, "target");
    }
    return from_status(fw.emit_to(target, event, payload));
  }
  return not_found(command);
}

// The window plugin, on the window `label` names.
CommandOutcome window_command(platform::Framework& fw, const std::string& label, const std::string& name,
                              const std::string& command, const Json& args) {
  if (name == "window|get_all_windows") return Json(fw.window_labels());
  if (name == "window|show") return from_status(fw.show_window(label));
  if (name == "window|hide") return from_status(fw.hide_window(label));
  if (name == "window|set_focus") return from_status(fw.focus_window(label));
  if (name == "window|minimize") return from_status(fw.minimize_window(label));
  if (name == "window|unminimize") return from_status(fw.unminimize_window(label));
  if (name == "window|close") return from_status(fw.close_window(label));
  if (name == "window|start_dragging") return from_status(fw.start_window_drag(label));
  if (name == "window|internal_toggle_maximize") return from_status(fw.toggle_maximize_window(label));
  if (name == "window|set_size") {
    double width = number_arg(args, "width"), height = number_arg(args, "height");
    return from_status(fw.set_window_size(label, width, height));
  }
  if (name == "window|is_visible") {
    auto visible = fw.is_window_visible(label);
    if (!visible.ok()) return CommandOutcome::fail(visible.error().display());
    return Json(*visible);
  }
  return not_found(command);
}

// The dialog plugin: the file choosers and the message box.
CommandOutcome dialog_command(platform::Framework& fw, const std::string& name, const std::string& command,
                              const Json& args) {
  if (name == "dialog|open") {
    Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    platform::OpenDialogOptions o;
    o.title = text_arg(options, "title");
    o.multiple = options.value("multiple", false);
    o.directory = options.value("directory", false);
    o.filters = filters_of(options);
    auto chosen = fw.open_file_dialog(o);
    if (!chosen) return Json(nullptr);
    if (!o.multiple) return chosen->empty() ? Json(nullptr) : Json(chosen->front().string());
    Json list = Json::array();
    for (const auto& p : *chosen) list.push_back(p.string());
    return list;
  }
  if (name == "dialog|save") {
    Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    platform::SaveDialogOptions o;
    o.default_filename = text_arg(options, "defaultPath");
    o.filters = filters_of(options);
    auto chosen = fw.save_file_dialog(o);
    if (!chosen || chosen->empty()) return Json(nullptr);
    return Json(chosen->string());
  }
  if (name == "dialog|message") {
    std::string kind = text_arg(args, "kind", "info");
    fw.message_dialog(text_arg(args, "title", std::string(kProductName)), text_arg(args, "message"),
                      kind == "error"     ? platform::MessageKind::Error
                      : kind == "warning" ? platform::MessageKind::Warning
                                          : platform::MessageKind::Info);
    return {};
  }
  return not_found(command);
}

}  // namespace

CommandOutcome PageBridge::run_framework_command(const std::string& window, const std::string& command,
                                                 const Json& args) {
  auto& fw = app_.framework();
  const std::string name = command.substr(std::string_view("plugin:").size());
  const std::string label = text_arg(args, "label", window);

  if (name.starts_with("event|")) return event_command(fw, window, name, command, args);
  if (name.starts_with("window|")) return window_command(fw, label, name, command, args);
  if (name == "app|version") return Json(std::string(kAppVersion));
  if (name == "app|name") return Json(std::string(kProductName));
  if (name == "app|identifier") return Json(std::string(kAppIdentifier));
  if (name.starts_with("dialog|")) return dialog_command(fw, name, command, args);

  if (name == "process|exit") {
    int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    flush_logging();
    fw.exit(code);
    return {};
  }
  if (name == "process|restart") {
    // As a quit: a dictation being pasted is waited for, the rows are kept at the loop's end.
    end_application(app_, dispatcher_.managed_runtime(), AppEnding::Restart);
    return {};
  }

  if (name == "updater|check") {
    auto release = updater_.check();
    if (!release.ok()) return CommandOutcome::fail(release.error().display());
    if (!release->has_value()) return Json(nullptr);
    return to_json(**release);
  }
  if (name == "updater|download_and_install" || name == "updater|install" || name == "updater|download") {
    return from_status(updater_.download_and_install());
  }

  return not_found(command);
}

}  // namespace tavrin
