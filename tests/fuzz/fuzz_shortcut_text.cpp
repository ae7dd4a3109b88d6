// Fuzz target: the shortcut text operations. Normalising is idempotent, a parsed shortcut can be
// described, and nothing crashes on any text.

#include "fuzz_check.h"
#include "records/shortcut_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = tavrin::fuzz::as_text(data, size);
  auto normal = tavrin::normalize_shortcut(text);
  if (normal.ok()) {
    auto again = tavrin::normalize_shortcut(*normal);
    FUZZ_CHECK(again.ok() && *again == *normal);
    FUZZ_CHECK(tavrin::is_modifier_only_shortcut(text) == tavrin::is_modifier_only_shortcut(*normal));
  }
  auto parsed = tavrin::parse_hotkey(text);
  if (parsed.ok()) FUZZ_CHECK(!tavrin::describe_hotkey(*parsed).empty());
  return 0;
}
