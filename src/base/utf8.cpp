// UTF-8 validation and lossy conversion of foreign bytes to text.
#include "base/utf8.h"

namespace tavrin {

namespace {

struct Sequence {
  size_t length = 0;       // of the valid sequence; 0 when malformed
  size_t bad_length = 1;   // bytes of the malformed sequence
  bool truncated = false;  // the input ends inside the sequence
};

// The sequence at `pos`, following the well-formed byte table of the Unicode standard.
Sequence sequence_at(std::string_view s, size_t pos) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return {1, 0, false};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c == 0xE0) { need = 3; lo = 0xA0; }
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 3;
  else if (c == 0xED) { need = 3; hi = 0x9F; }
  else if (c == 0xF0) { need = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 4;
  else if (c == 0xF4) { need = 4; hi = 0x8F; }
  else return {0, 1, false};
  for (size_t k = 1; k < need; ++k) {
    if (pos + k >= s.size()) return {0, k, true};
    const unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
    if (byte(k) < lower || byte(k) > upper) return {0, k, false};
  }
  return {need, 0, false};
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    Sequence seq = sequence_at(bytes, i);
    if (seq.length == 0) {
      Utf8Error error{i, std::nullopt};
      if (!seq.truncated) error.error_length = seq.bad_length;
      return error;
    }
    i += seq.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !find_utf8_error(bytes).has_value(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_at(bytes, i).length;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace tavrin
