// The application's fixed description: identity, windows, policy, grants and updater settings.
#include "app/app_config.h"

#include <fmt/format.h>
#include <fnmatch.h>

#include <algorithm>
#include <charconv>

namespace tavrin {

namespace {

constexpr std::string_view kWebSite = "https://tavrin.app";
constexpr std::string_view kDownloadSite = "https://download.tavrin.app";
constexpr std::string_view kModelSite = "https://huggingface.co";
constexpr std::string_view kModelDownloadServer = "https://cdn-lfs.huggingface.co";
constexpr std::string_view kAssetOrigin = "https://asset.localhost";
constexpr std::string_view kChannelOrigin = "http://ipc.localhost";

// The release signing key (minisign public-key file, base64).
constexpr std::string_view kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjAwQzQzQkU5Rjk3QTY4NgpSV1NHcHBlZnZrTU04T3hZNXc2RDQv"
    "RjlvUm5PMXRia2pHOXlPdURjWHQxRnk1bzhtUnZxNTZJdAo=";

bool parse_number(std::string_view text, uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string csp_text(std::string_view script_extra) {
  std::string script = "script-src 'self'";
  if (!script_extra.empty()) script += fmt::format(" {}", script_extra);
  return fmt::format(
      "default-src 'self'; {}; style-src 'self' 'unsafe-inline'; img-src 'self' asset: {} data:; "
      "font-src 'self'; connect-src 'self' ipc: {} {} {} {} {}; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'",
      script, kAssetOrigin, kChannelOrigin, kWebSite, kDownloadSite, kModelSite, kModelDownloadServer);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  SemVer v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    std::string_view piece = i < 2 ? text.substr(0, dot) : text;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(piece, *parts[i])) return std::nullopt;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto core_a = std::tie(a.major, a.minor, a.patch);
  auto core_b = std::tie(b.major, b.minor, b.patch);
  if (core_a != core_b) return core_a < core_b ? -1 : 1;
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  // Dot-separated identifiers: numbers compare numerically and sort before words.
  std::string_view x = a.pre, y = b.pre;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    auto xd = x.find('.'), yd = y.find('.');
    std::string_view xi = x.substr(0, xd), yi = y.substr(0, yd);
    uint64_t xn = 0, yn = 0;
    bool xnum = parse_number(xi, xn), ynum = parse_number(yi, yn);
    if (xnum && ynum && xn != yn) return xn < yn ? -1 : 1;
    if (xnum != ynum) return xnum ? -1 : 1;
    if (!xnum && xi != yi) return xi < yi ? -1 : 1;
    x = xd == std::string_view::npos ? std::string_view() : x.substr(xd + 1);
    y = yd == std::string_view::npos ? std::string_view() : y.substr(yd + 1);
    if (x.empty() && y.empty()) return 0;
  }
}

std::string package_description() { return fmt::format("{} \u2014 {} desktop app", kProductName, kFrameworkName); }

platform::WindowConfig main_window_config() {
  platform::WindowConfig c;
  c.label = "main";
  c.url = "index.html";
  c.title = std::string(kProductName);
  c.width = 900;
  c.height = 620;
  c.min_width = 700;
  c.min_height = 500;
  c.visible = true;
  c.decorations = false;
  c.resizable = true;
  return c;
}

std::string content_security_policy() { return csp_text({}); }

std::string content_security_policy_with_script_hash(std::string_view hash_source) { return csp_text(hash_source); }

UpdaterSettings updater_settings() {
  return {fmt::format("{}/latest.json", kDownloadSite), std::string(kUpdatePubkey), "passive"};
}

const std::array<CommandGrant, 105> kCommandGrants = {{
    // app
    {"plugin:app|version", kGrantBoth},
    {"plugin:app|name", kGrantBoth},
    {"plugin:app|identifier", kGrantBoth},
    {"plugin:app|bundle_type", kGrantBoth},
    {"plugin:app|register_listener", kGrantBoth},
    {"plugin:app|remove_listener", kGrantBoth},
    {"plugin:app|framework_version", kGrantBoth},
    // event
    {"plugin:event|listen", kGrantBoth},
    {"plugin:event|unlisten", kGrantBoth},
    {"plugin:event|emit", kGrantBoth},
    {"plugin:event|emit_to", kGrantBoth},
    // image
    {"plugin:image|new", kGrantBoth},
    {"plugin:image|from_bytes", kGrantBoth},
    {"plugin:image|from_path", kGrantBoth},
    {"plugin:image|rgba", kGrantBoth},
    {"plugin:image|size", kGrantBoth},
    // menu
    {"plugin:menu|new", kGrantBoth},
    {"plugin:menu|append", kGrantBoth},
    {"plugin:menu|prepend", kGrantBoth},
    {"plugin:menu|insert", kGrantBoth},
    {"plugin:menu|remove", kGrantBoth},
    {"plugin:menu|remove_at", kGrantBoth},
    {"plugin:menu|items", kGrantBoth},
    {"plugin:menu|get", kGrantBoth},
    {"plugin:menu|popup", kGrantBoth},
    {"plugin:menu|create_default", kGrantBoth},
    {"plugin:menu|set_as_app_menu", kGrantBoth},
    {"plugin:menu|set_as_window_menu", kGrantBoth},
    {"plugin:menu|text", kGrantBoth},
    {"plugin:menu|set_text", kGrantBoth},
    {"plugin:menu|is_enabled", kGrantBoth},
    {"plugin:menu|set_enabled", kGrantBoth},
    {"plugin:menu|set_accelerator", kGrantBoth},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kGrantBoth},
    {"plugin:menu|set_as_help_menu_for_nsapp", kGrantBoth},
    {"plugin:menu|is_checked", kGrantBoth},
    {"plugin:menu|set_checked", kGrantBoth},
    {"plugin:menu|set_icon", kGrantBoth},
    // path
    {"plugin:path|resolve_directory", kGrantBoth},
    {"plugin:path|resolve", kGrantBoth},
    {"plugin:path|normalize", kGrantBoth},
    {"plugin:path|join", kGrantBoth},
    {"plugin:path|dirname", kGrantBoth},
    {"plugin:path|extname", kGrantBoth},
    {"plugin:path|basename", kGrantBoth},
    {"plugin:path|is_absolute", kGrantBoth},
    // resources
    {"plugin:resources|close", kGrantBoth},
    // tray
    {"plugin:tray|new", kGrantBoth},
    {"plugin:tray|get_by_id", kGrantBoth},
    {"plugin:tray|remove_by_id", kGrantBoth},
    {"plugin:tray|set_icon", kGrantBoth},
    {"plugin:tray|set_menu", kGrantBoth},
    {"plugin:tray|set_tooltip", kGrantBoth},
    {"plugin:tray|set_title", kGrantBoth},
    {"plugin:tray|set_visible", kGrantBoth},
    {"plugin:tray|set_temp_dir_path", kGrantBoth},
    {"plugin:tray|set_icon_as_template", kGrantBoth},
    {"plugin:tray|set_show_menu_on_left_click", kGrantBoth},
    // webview
    {"plugin:webview|get_all_webviews", kGrantBoth},
    {"plugin:webview|webview_position", kGrantBoth},
    {"plugin:webview|webview_size", kGrantBoth},
    {"plugin:webview|internal_toggle_devtools", kGrantBoth},
    // window: queries and the internal maximise toggle
    {"plugin:window|get_all_windows", kGrantBoth},
    {"plugin:window|scale_factor", kGrantBoth},
    {"plugin:window|inner_position", kGrantBoth},
    {"plugin:window|outer_position", kGrantBoth},
    {"plugin:window|inner_size", kGrantBoth},
    {"plugin:window|outer_size", kGrantBoth},
    {"plugin:window|is_fullscreen", kGrantBoth},
    {"plugin:window|is_minimized", kGrantBoth},
    {"plugin:window|is_maximized", kGrantBoth},
    {"plugin:window|is_focused", kGrantBoth},
    {"plugin:window|is_decorated", kGrantBoth},
    {"plugin:window|is_resizable", kGrantBoth},
    {"plugin:window|is_maximizable", kGrantBoth},
    {"plugin:window|is_minimizable", kGrantBoth},
    {"plugin:window|is_closable", kGrantBoth},
    {"plugin:window|is_visible", kGrantBoth},
    {"plugin:window|is_enabled", kGrantBoth},
    {"plugin:window|title", kGrantBoth},
    {"plugin:window|current_monitor", kGrantBoth},
    {"plugin:window|primary_monitor", kGrantBoth},
    {"plugin:window|monitor_from_point", kGrantBoth},
    {"plugin:window|available_monitors", kGrantBoth},
    {"plugin:window|cursor_position", kGrantBoth},
    {"plugin:window|theme", kGrantBoth},
    {"plugin:window|is_always_on_top", kGrantBoth},
    {"plugin:window|internal_toggle_maximize", kGrantBoth},
    // window: the five operations both pages use
    {"plugin:window|show", kGrantBoth},
    {"plugin:window|hide", kGrantBoth},
    {"plugin:window|set_focus", kGrantBoth},
    {"plugin:window|set_size", kGrantBoth},
    {"plugin:window|start_dragging", kGrantBoth},
    // main window only
    {"plugin:dialog|message", kGrantMain},
    {"plugin:dialog|open", kGrantMain},
    {"plugin:dialog|save", kGrantMain},
    {"plugin:process|exit", kGrantMain},
    {"plugin:process|restart", kGrantMain},
    {"plugin:updater|check", kGrantMain},
    {"plugin:updater|download", kGrantMain},
    {"plugin:updater|install", kGrantMain},
    {"plugin:updater|download_and_install", kGrantMain},
    {"plugin:window|close", kGrantMain},
    {"plugin:window|minimize", kGrantMain},
    // overlay only
    {"plugin:window|unminimize", kGrantOverlay},
}};

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

Status check_command_allowed(std::string_view command, std::string_view label) {
  if (!is_framework_command(command)) return {};
  auto it = std::find_if(kCommandGrants.begin(), kCommandGrants.end(),
                         [&](const CommandGrant& g) { return g.command == command; });
  if (it != kCommandGrants.end()) {
    if (((it->windows & kGrantMain) && window_pattern_matches("main", label)) ||
        ((it->windows & kGrantOverlay) && window_pattern_matches("overlay", label))) {
      return {};
    }
  }
  return AppError::other(fmt::format("Command {} not allowed by ACL", command));
}

}  // namespace tavrin
