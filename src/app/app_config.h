#pragma once
// The application's fixed description: identity, the main window, the content security policy,
// the framework commands each window may call, and the updater's settings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/framework.h"

namespace tavrin {

inline constexpr std::string_view kProductName = "Tavrin";
inline constexpr std::string_view kAppVersion = "1.1.3";
inline constexpr std::string_view kAppIdentifier = "app.tavrin.app";
inline constexpr std::string_view kFrameworkName = "GTK WebKit";
inline constexpr std::string_view kPackageShortName = "tavrin";

// The pages' origin: one custom scheme served from the embedded assets.
inline constexpr std::string_view kPageScheme = "tavrin";
inline constexpr std::string_view kPageOrigin = "tavrin://localhost";

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release text, empty for a release
  auto operator<=>(const SemVer&) const = default;
};
// "1.2.3", "v1.2.3", "1.2.3-beta.1" and "1.2.3+build"; nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);
// Semantic-version precedence: a pre-release sorts before its release; build data is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

// "Tavrin — GTK WebKit desktop app".
std::string package_description();

// The window the framework creates from the configuration.
platform::WindowConfig main_window_config();

// The policy as configured (nine directives), and with the script bundle's hash source added
// to script-src, as it goes out with "/index.html".
std::string content_security_policy();
std::string content_security_policy_with_script_hash(std::string_view hash_source);

// The updater's settings.
struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string install_mode;
};
UpdaterSettings updater_settings();

// The framework commands ("plugin:<module>|<command>") and the windows they are granted to.
enum WindowGrant : uint8_t { kGrantMain = 1, kGrantOverlay = 2, kGrantBoth = 3 };
struct CommandGrant {
  std::string_view command;
  uint8_t windows;
};
extern const std::array<CommandGrant, 105> kCommandGrants;

// Window glob patterns of a grant ("main", "overlay").
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// Whether a page of window `label` may call `command`. The program's own commands always pass;
// a framework command passes only when granted to that window, otherwise the error text is
// "Command <name> not allowed by ACL".
Status check_command_allowed(std::string_view command, std::string_view label);

inline bool is_framework_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace tavrin
