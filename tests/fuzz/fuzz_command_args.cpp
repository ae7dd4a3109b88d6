// Fuzz target: command arguments read through the dispatcher, on the data-store commands with an
// in-memory database. Input: one byte choosing the command (its low seven bits) and whether texts
// carry raw bytes (its high bit: every U+007F in a string becomes the byte 0xFF, as if the bridge
// handed over text that is not UTF-8), then the JSON text of the argument object. Every call is
// answered exactly once with valid UTF-8 JSON, and what an upsert stored is listed again.

#include <memory>
#include <string>

#include "base/logging.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "storage/database.h"
#include "support/test_support.h"
#include "usecases/settings_commands.h"
#include "usecases/storage_commands.h"

namespace {

constexpr const char* kCommands[] = {
    "update_settings",         "update_transforms",       "upsert_snippet",         "delete_snippet",
    "upsert_dictionary_entry", "delete_dictionary_entry", "delete_recent_transcript", "get_settings",
    "get_transforms",          "get_snippets",            "get_dictionary_entries", "get_recent_transcripts",
    "get_usage_stats",         "clear_transcript_history",
};

struct Fixture {
  tavrin::testing::FakeApp app;
  Fixture() {
    tavrin::set_log_sink(nullptr);
    tavrin::register_storage_commands(app.dispatcher);
    tavrin::register_settings_commands(app.dispatcher);
    tavrin::AppRuntime rt;
    rt.db = fresh_db();
    app.make_runtime(std::move(rt));
  }
  static std::shared_ptr<tavrin::Database> fresh_db() {
    auto db = tavrin::open_database(":memory:");
    FUZZ_CHECK(db.ok());
    return *db;
  }
};

// Turns every U+007F of every string (keys too) into the byte 0xFF.
tavrin::Json with_raw_bytes(const tavrin::Json& j) {
  auto raw = [](std::string s) {
    for (char& c : s)
      if (c == '\x7f') c = '\xff';
    return s;
  };
  if (j.is_string()) return tavrin::Json(raw(j.get<std::string>()));
  if (j.is_array()) {
    tavrin::Json out = tavrin::Json::array();
    for (const auto& item : j) out.push_back(with_raw_bytes(item));
    return out;
  }
  if (j.is_object()) {
    tavrin::Json out = tavrin::Json::object();
    for (const auto& [key, value] : j.items()) out[raw(key)] = with_raw_bytes(value);
    return out;
  }
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  if (size == 0) return 0;
  const std::string command = kCommands[(data[0] & 0x7f) % std::size(kCommands)];
  tavrin::Json payload = tavrin::Json::parse(tavrin::fuzz::as_text(data + 1, size - 1), nullptr, false);
  if (payload.is_discarded()) return 0;
  if (data[0] & 0x80) payload = with_raw_bytes(payload);
  {
    auto rt = fixture->app.runtime->lock();
    rt->db = Fixture::fresh_db();
  }
  auto answer = fixture->app.call(command, payload);
  FUZZ_CHECK(tavrin::is_valid_utf8(answer.json));
  FUZZ_CHECK(!tavrin::Json::parse(answer.json, nullptr, false).is_discarded());
  if (answer.resolved && (command == "upsert_snippet" || command == "upsert_dictionary_entry")) {
    auto listed = fixture->app.call(command == "upsert_snippet" ? "get_snippets" : "get_dictionary_entries");
    FUZZ_CHECK(listed.resolved);
    FUZZ_CHECK(listed.value().size() == 1);
  }
  return 0;
}
