// Registering the shortcut with the platform: key grabs or polled bare modifiers.
#include "dictation/hotkey_registration.h"

#include <fmt/format.h>

namespace tavrin {

namespace {

std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find('+', start);
    parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

}  // namespace

Result<ModifierOnly> modifier_key_groups(std::string_view text) {
  auto normalized = normalize_shortcut(text);
  if (!normalized) return normalized.take_error();
  ModifierOnly out;
  for (std::string_view part : split_parts(*normalized)) {
    if (part == "alt") {
      out.groups.push_back({kVkMenu});
    } else if (part == "shift") {
      out.groups.push_back({kVkShift});
    } else if (part == "super") {
      out.groups.push_back({kVkLeftWin, kVkRightWin});
    } else if (part == "control" || part == "cmdorctrl") {
      out.groups.push_back({kVkControl});
    } else {
      return AppError::hotkey(fmt::format("Unsupported modifier-only key on Windows: {}", part));
    }
  }
  if (out.groups.size() < 2) {
    return AppError::hotkey("Windows modifier-only shortcuts must include at least two modifiers");
  }
  return out;
}

Status register_on_window(platform::HotkeySource& source, platform::HotkeyWindow window, const ParsedHotkey& hotkey) {
  auto vk = hotkey_virtual_key(hotkey.key);
  const auto unknown = [&] {
    return AppError::hotkey(
        fmt::format("Unable to register hotkey (unknown VKCode for this key: {}).", hotkey_key_name(hotkey.key)));
  };
  if (!vk) return unknown();
  auto failure = source.register_hotkey(window, hotkey.id, hotkey.modifiers, *vk);
  if (!failure) return {};
  switch (failure->kind) {
    case platform::HotkeyFailure::Kind::AlreadyRegistered:
      return AppError::hotkey(fmt::format("HotKey already registerd: {}", describe_hotkey(hotkey)));
    case platform::HotkeyFailure::Kind::NoKeyCode:
      return unknown();
    case platform::HotkeyFailure::Kind::System:
      break;
  }
  return AppError::hotkey(failure->text);
}

Status unregister_from_window(platform::HotkeySource& source, platform::HotkeyWindow window,
                              const ParsedHotkey& hotkey) {
  if (!source.unregister_hotkey(window, hotkey.id)) return {};
  return AppError::hotkey(fmt::format("Failed to unregister hotkey: {}", describe_hotkey(hotkey)));
}

Result<HotkeyRegistration> register_hotkey(platform::HotkeySource& source, std::string_view text) {
  if (is_modifier_only_shortcut(text)) {
    auto groups = modifier_key_groups(text);
    if (!groups) return groups.take_error();
    return HotkeyRegistration{std::move(*groups)};
  }
  auto window = source.create_window();
  if (!window) return window.take_error();
  auto parsed = parse_hotkey(text);
  if (!parsed) {
    source.destroy_window(*window);
    return parsed.take_error();
  }
  if (Status registered = register_on_window(source, *window, *parsed); !registered) {
    source.destroy_window(*window);
    return registered.take_error();
  }
  return HotkeyRegistration{Registered{*window, *parsed}};
}

}  // namespace tavrin
