#pragma once
// UTF-8 checks and lossy conversion of foreign bytes (paths, library output) to text.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The first malformed place in a byte string: where the valid text ends, and how many bytes
// form the malformed sequence (none when the input simply ends inside a sequence).
struct Utf8Error {
  size_t valid_up_to = 0;
  std::optional<size_t> error_length;
};

std::optional<Utf8Error> find_utf8_error(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A copy in which every byte that does not start a valid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string path_to_text(const std::filesystem::path& path);

}  // namespace tavrin
