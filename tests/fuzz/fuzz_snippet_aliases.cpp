// Fuzz target: reading a snippet's stored alias list. Any stored text reads as a list (possibly
// empty), and a list that was read is written and read back unchanged.

#include "base/utf8.h"
#include "fuzz_check.h"
#include "storage/snippet_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto aliases = tavrin::decode_aliases(tavrin::fuzz::as_text(data, size));
  for (const auto& alias : aliases) FUZZ_CHECK(tavrin::is_valid_utf8(alias));
  FUZZ_CHECK(tavrin::decode_aliases(tavrin::encode_aliases(aliases)) == aliases);
  return 0;
}
