#pragma once
// Which pages and frames the web views may show: only the application's own origin. Links to the
// web, e-mail and telephone go to the system's handler; everything else (a dropped file, another
// site, a frame of any origin, our own included) is refused.

#include <string_view>

namespace tavrin::platform {

inline constexpr std::string_view kOwnOrigin = "tavrin://localhost";

// "tavrin://localhost" followed by nothing, "/", "?" or "#".
bool is_own_page(std::string_view uri);
bool is_own_origin(std::string_view origin);

enum class NavigationVerdict { Allow, OpenExternally, Refuse };

// `user_gesture`: the navigation comes from a click (or a window the page asked to open).
NavigationVerdict decide_navigation(std::string_view uri, bool user_gesture);

// The document about to load into a frame: a window's own page loads; no document ever loads
// into a frame inside it (our pages are never framed, and no other origin is shown at all).
NavigationVerdict decide_document(std::string_view uri, bool main_frame);

}  // namespace tavrin::platform
