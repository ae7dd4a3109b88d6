// The page-side API and its relay, as injected at document start into our origin's top frame.
#include "platform/linux/webkit_page_api.h"

#include <nlohmann/json.hpp>

namespace tavrin::platform {

// Built from ui/src/bridge/pageApi.ts and relay.ts and embedded by the build.
extern const std::string_view kPageApiScript;
extern const std::string_view kRelayScript;

std::string page_api_script(std::string_view window_label) {
  std::string script(kPageApiScript);
  auto at = script.find("__LABEL__");
  script.replace(at, 9, nlohmann::json(std::string(window_label)).dump());
  return script;
}

std::string relay_script() { return std::string(kRelayScript); }

}  // namespace tavrin::platform
