/*
 * Checks the JSON wrapper: stable output, a parser that reports bad input as an error result, and
 * getters that yield nothing on a wrong type. Parsing is tried both with the default rules and
 * with duplicate keys refused.
 */
#include "src/base/json.hpp"

#include <gtest/gtest.h>

namespace pellix {
namespace {

TEST(Json, KeysAreWrittenInByteOrder) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = "中";
  j["Beta"] = true;
  // Upper-case letters come before lower-case ones in byte order, so "Beta" leads.
  EXPECT_EQ(dump_json(j), R"({"Beta":true,"alpha":"中","zeta":1})");
}

TEST(Json, DumpNeverThrowsOnInvalidUtf8) {
  Json j = std::string("a\xff");
  // The invalid byte comes out as U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(dump_json(j), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, ParseRefusesBadAndDeepInput) {
  EXPECT_FALSE(parse_json("{").ok());
  EXPECT_FALSE(parse_json(std::string(100000, '[')).ok());
  // The brackets are balanced, so depth alone can be the reason for refusal; 60 levels pass and 70
  // don't.
  EXPECT_FALSE(parse_json(std::string(70, '[') + std::string(70, ']')).ok());
  EXPECT_TRUE(parse_json(std::string(60, '[') + std::string(60, ']')).ok());
  // Brackets inside a string add no depth.
  EXPECT_TRUE(parse_json(R"({"a":"[[[[["})", 2).ok());
  // Nothing after a NUL byte is taken for the end of the text.
  for (const std::string text : {std::string("{\"a\":1}\0{\"b\"", 12), std::string("{\"a\":1}\0", 8),
                                 std::string("\"x\0y\"", 5), std::string("\0", 1)}) {
    // The explicit lengths above keep the NUL bytes, at which a plain C string would end.
    SCOPED_TRACE(text.size());
    EXPECT_FALSE(parse_json(text).ok());
  }
}

TEST(Json, DuplicateKeysRefusedOnlyWhenAsked) {
  const JsonParseOptions strict{.refuse_duplicate_keys = true};
  struct Case {
    const char* text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"o":{"k":1,"k":1}})", "duplicate field `k`"},
      {R"([{"x":1},{"x":2}])", nullptr},                   // siblings, not one object
      {R"({"a":{"a":1},"b":{"a":2}})", nullptr},           // same key in nested objects
      {R"({"a":{"b":1},"b":2,"a":3})", "duplicate field `a`"},  // seen again after a nested object ends
      {R"({"a":1,"A":2})", nullptr},
      {R"({"a":1,"a":2)", "invalid JSON"},
  };
  // The last text both repeats a key and lacks its closing brace; the syntax error is the one
  // reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_json(c.text, strict);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.ok()) << got.error();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The default reader keeps its old rule: the last one wins.
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").value()["a"], 2);
  EXPECT_FALSE(parse_json(std::string(70, '{'), strict).ok());
}

TEST(Json, CheckedGetters) {
  auto j = parse_json(R"({"s":"x","b":true,"i":-3,"u":5,"o":{},"a":[]})").value();
  EXPECT_EQ(json_string(j, "s"), "x");
  EXPECT_FALSE(json_string(j, "b"));
  EXPECT_EQ(json_bool(j, "b"), true);
  EXPECT_EQ(json_i64(j, "i"), -3);
  // A negative number has no unsigned value, so the getter yields nothing instead of wrapping
  // round.
  EXPECT_FALSE(json_u64(j, "i"));
  EXPECT_EQ(json_u64(j, "u"), 5u);
  EXPECT_TRUE(json_object(j, "o"));
  EXPECT_TRUE(json_array(j, "a"));
  EXPECT_FALSE(json_array(j, "o"));
  EXPECT_EQ(json_string_or(j, "missing", "d"), "d");
  // A value that isn't an object is treated like a missing key.
  EXPECT_FALSE(json_string(Json::array(), "s"));
}

}  // namespace
}  // namespace pellix
