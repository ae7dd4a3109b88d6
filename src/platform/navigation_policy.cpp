// The web views' navigation rule: our origin only; links to the web, mail and phone go outside.
#include "platform/navigation_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tavrin::platform {

bool is_own_page(std::string_view uri) {
  if (!uri.starts_with(kOwnOrigin)) return false;
  auto rest = uri.substr(kOwnOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool is_own_origin(std::string_view origin) { return origin == kOwnOrigin; }

NavigationVerdict decide_navigation(std::string_view uri, bool user_gesture) {
  if (is_own_page(uri)) return NavigationVerdict::Allow;
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return NavigationVerdict::Refuse;
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::string_view, 4> kExternal = {"http", "https", "mailto", "tel"};
  bool external = std::find(kExternal.begin(), kExternal.end(), scheme) != kExternal.end();
  if (external && user_gesture) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

NavigationVerdict decide_document(std::string_view uri, bool main_frame) {
  return main_frame && is_own_page(uri) ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
}

}  // namespace tavrin::platform
