#pragma once
// JSON as the native side writes it (members in declaration order, compact) and the rules by
// which command arguments and records are read.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

using Json = nlohmann::ordered_json;

// Compact text, no white space; invalid UTF-8 is replaced rather than failing.
std::string to_json_text(const Json& value);

// A finite number as JSON text in the shortest decimal form that reads back as the same double:
// "100", "0", "37.5" (the JSON writer itself gives "100.0", and not always the shortest digits).
std::string shortest_number_text(double value);

// A value that cannot be read into the wanted type. The message reads like
// "invalid type: null, expected a string".
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the reader names a JSON value in its messages ("null", "string \"x\"", "integer `-1`"...).
std::string describe_json_value(const Json& value);

// Plain values. Each throws JsonReadError on a value of another type (null included).
void read_json_value(const Json& j, std::string& out);
void read_json_value(const Json& j, bool& out);
void read_json_value(const Json& j, uint64_t& out);
void read_json_value(const Json& j, uint32_t& out);
void read_json_value(const Json& j, int64_t& out);
void read_json_value(const Json& j, double& out);
void read_json_value(const Json& j, std::vector<std::string>& out);

// Reads a record given as a JSON object or as an array of its values in field order.
// Members are matched by exact name, unknown members are skipped, null is a wrong value for
// every field. Missing required fields are reported after the last field, the first one in
// declaration order; fields that are not required keep the value the caller gave them.
//
//   RecordReader r(json, "Snippet", 6);
//   r.field("id", s.id, true);
//   ...
//   r.finish();
class RecordReader {
 public:
  RecordReader(const Json& j, std::string_view record_name, size_t field_count);

  template <class T>
  void field(std::string_view name, T& out, bool required) {
    const Json* value = next(name);
    if (value == nullptr) {
      if (required && missing_.empty()) missing_ = std::string(name);
      return;
    }
    read_json_value(*value, out);
  }

  // A field with its own reader: read(const Json&) for a present member.
  template <class F>
  bool custom(std::string_view name, bool required, F&& read) {
    const Json* value = next(name);
    if (value == nullptr) {
      if (required && missing_.empty()) missing_ = std::string(name);
      return false;
    }
    read(*value);
    return true;
  }

  void finish();

 private:
  const Json* next(std::string_view name);

  const Json& j_;
  std::string record_name_;
  size_t field_count_;
  size_t index_ = 0;
  std::string missing_;
};

}  // namespace tavrin
