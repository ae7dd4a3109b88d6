// JSON writing in declaration order and the shared field-reading rules.
#include "base/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace tavrin {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortest_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return fmt::format("string {}", to_json_text(v));
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

namespace {
[[noreturn]] void wrong(const Json& j, std::string_view expected) {
  throw JsonReadError(fmt::format("invalid type: {}, expected {}", describe_json_value(j), expected));
}
[[noreturn]] void out_of_range(const Json& j, std::string_view expected) {
  throw JsonReadError(fmt::format("invalid value: {}, expected {}", describe_json_value(j), expected));
}

template <class U>
void read_unsigned(const Json& j, U& out, std::string_view name) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > std::numeric_limits<U>::max()) out_of_range(j, name);
    out = static_cast<U>(v);
    return;
  }
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<U>::max()) out_of_range(j, name);
    out = static_cast<U>(v);
    return;
  }
  wrong(j, name);
}
}  // namespace

void read_json_value(const Json& j, std::string& out) {
  if (!j.is_string()) wrong(j, "a string");
  // Text that is not UTF-8 could be stored but never read back: it is refused here, before any
  // command acts on it.
  const auto& text = j.get_ref<const std::string&>();
  if (!is_valid_utf8(text)) out_of_range(j, "a string of valid UTF-8");
  out = text;
}

void read_json_value(const Json& j, bool& out) {
  if (!j.is_boolean()) wrong(j, "a boolean");
  out = j.get<bool>();
}

void read_json_value(const Json& j, uint64_t& out) { read_unsigned(j, out, "u64"); }
void read_json_value(const Json& j, uint32_t& out) { read_unsigned(j, out, "u32"); }

void read_json_value(const Json& j, int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return;
  }
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out_of_range(j, "i64");
    out = static_cast<int64_t>(v);
    return;
  }
  wrong(j, "i64");
}

void read_json_value(const Json& j, double& out) {
  if (!j.is_number()) wrong(j, "f64");
  out = j.get<double>();
}

void read_json_value(const Json& j, std::vector<std::string>& out) {
  if (!j.is_array()) wrong(j, "a sequence");
  std::vector<std::string> values;
  values.reserve(j.size());
  for (const auto& item : j) {
    std::string s;
    read_json_value(item, s);
    values.push_back(std::move(s));
  }
  out = std::move(values);
}

RecordReader::RecordReader(const Json& j, std::string_view record_name, size_t field_count)
    : j_(j), record_name_(record_name), field_count_(field_count) {
  if (!j.is_object() && !j.is_array()) wrong(j, fmt::format("struct {}", record_name_));
  if (j.is_array() && j.size() > field_count_) {
    throw JsonReadError(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(),
                                    record_name_, field_count_));
  }
}

const Json* RecordReader::next(std::string_view name) {
  size_t index = index_++;
  if (j_.is_array()) {
    if (index < j_.size()) return &j_[index];
    return nullptr;
  }
  auto it = j_.find(std::string(name));
  if (it == j_.end()) return nullptr;
  return &*it;
}

void RecordReader::finish() {
  if (missing_.empty()) return;
  if (j_.is_array()) {
    throw JsonReadError(fmt::format("invalid length {}, expected struct {} with {} elements", j_.size(),
                                    record_name_, field_count_));
  }
  throw JsonReadError(fmt::format("missing field `{}`", missing_));
}

}  // namespace tavrin
