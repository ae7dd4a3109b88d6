// Guards the JSON helpers: ordered output and the readers of command arguments.
#include <gtest/gtest.h>

#include "base/json.h"

namespace tavrin {
namespace {

struct Rec {
  std::string id;
  std::vector<std::string> aliases;
  bool flag = true;
};

Rec read_rec(const Json& j) {
  Rec r;
  RecordReader reader(j, "Rec", 3);
  reader.field("id", r.id, true);
  reader.field("aliases", r.aliases, false);
  reader.field("flag", r.flag, true);
  reader.finish();
  return r;
}

TEST(RecordReaderTest, ObjectAndArrayForms) {
  Rec a = read_rec(Json::parse(R"({"flag":false,"id":"x","other":null})"));
  EXPECT_EQ(a.id, "x");
  EXPECT_FALSE(a.flag);
  EXPECT_TRUE(a.aliases.empty());
  Rec b = read_rec(Json::parse(R"(["y",["a","b"],true])"));
  EXPECT_EQ(b.aliases.size(), 2u);
}

TEST(RecordReaderTest, Refusals) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"aliases":[]})", "missing field `id`"},
      {R"({"id":"x"})", "missing field `flag`"},
      {R"({"id":null,"flag":true})", "invalid type: null, expected a string"},
      {R"({"id":"x","flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["x",[],true,4])", "invalid length 4, expected struct Rec with 3 elements"},
      {R"(["x"])", "invalid length 1, expected struct Rec with 3 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct Rec"},
  };
  for (const auto& c : cases) {
    try {
      read_rec(Json::parse(c.json));
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const JsonReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.json;
    }
  }
}

TEST(JsonValueTest, UnsignedAcceptsNonNegativeIntegersWhateverTheirStorage) {
  uint64_t u = 0;
  read_json_value(Json(60), u);  // stored signed when built in code
  EXPECT_EQ(u, 60u);
  read_json_value(Json::parse("18446744073709551615"), u);
  EXPECT_EQ(u, 18446744073709551615u);
  EXPECT_THROW(read_json_value(Json(-1), u), JsonReadError);
  uint32_t small = 0;
  EXPECT_THROW(read_json_value(Json::parse("4294967296"), small), JsonReadError);
}

TEST(JsonTextTest, CompactAndOrdered) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = Json::array({true, nullptr, "é"});
  EXPECT_EQ(to_json_text(j), R"({"z":1,"a":[true,null,"é"]})");
  EXPECT_EQ(to_json_text(Json(std::string("\xff"))), "\"\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace tavrin
