#pragma once
// The scripts injected into our own pages: the page-side API (main world) and the relay that
// alone may reach the native message handler (isolated world).

#include <string>
#include <string_view>

namespace tavrin::platform {

inline constexpr const char* kBridgeWorld = "tavrin-bridge";
inline constexpr const char* kBridgeHandler = "tavrin";
// The page-world function the native side calls to deliver an event.
inline constexpr const char* kDeliverFunction = "__TAVRIN_DELIVER__";

std::string page_api_script(std::string_view window_label);
std::string relay_script();

}  // namespace tavrin::platform
