/*
 * Checks the nesting limit kJsonMaxDepth of the parse functions and their refusals. Each refusal
 * is a JsonParseError whose kind and message name the fault and its place, never the text. The
 * throwing, optional-returning and sorted variants all agree on what they refuse. Through
 * rethrow_as_json_error the same message gets a fixed prefix.
 */
#include "base/json_parse.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/json_failure.h"
#include "support/failure_text.h"
#include "support/nested_json.h"

namespace orvane {
namespace {

using testing::nested_arrays;

TEST(JsonParseTest, AcceptsTheLimitAndRefusesOneLevelMore) {
  // Exactly kJsonMaxDepth nested arrays is accepted, and the dump gives the input back byte for
  // byte.
  EXPECT_EQ(parse_json(nested_arrays(kJsonMaxDepth)).dump(), nested_arrays(kJsonMaxDepth));
  // Builds kJsonMaxDepth nested one-key objects. A depth of 2 would give {"a":{"a":1}}.
  const std::string objects = [] {
    std::string text;
    for (size_t i = 0; i < kJsonMaxDepth; ++i) text += R"({"a":)";
    return text + "1" + std::string(kJsonMaxDepth, '}');
  }();
  EXPECT_EQ(parse_sorted_json(objects).dump(), objects);

  // Arrays and objects count alike; the depth falls again when a container closes.
  const std::string mixed = "[" + nested_arrays(kJsonMaxDepth - 1) + R"(,{"b":)" + nested_arrays(kJsonMaxDepth - 2) + "}]";
  // The outer array plus kJsonMaxDepth - 1 arrays reaches the limit. Once those close, the object
  // plus kJsonMaxDepth - 2 arrays inside the same outer array reaches 1 + 1 + (kJsonMaxDepth - 2)
  // = kJsonMaxDepth again. This passes only if closing a container lowers the depth.
  EXPECT_EQ(parse_json(mixed).dump(), mixed);
}

TEST(JsonParseTest, RefusalsNameTheFaultNeverTheText) {
  struct Case {
    const char* name;
    std::string text;
    JsonParseError::Kind kind;
    std::string message;
  };
  // The depth messages spell out 512 and must change with kJsonMaxDepth. The 600-deep text with a
  // bad value is refused for its depth, not its syntax. An out-of-range number is placed at its
  // first character: in the second line, two spaces, an 11-character key, a colon and a space put
  // 1e400 at column 16.
  const Case cases[] = {
      {"one level too deep", nested_arrays(kJsonMaxDepth + 1), JsonParseError::Kind::TooDeep,
       "JSON nested deeper than 512 levels"},
      {"a hundred thousand levels", R"({"args":)" + nested_arrays(100000) + "}", JsonParseError::Kind::TooDeep,
       "JSON nested deeper than 512 levels"},
      {"deep but broken", nested_arrays(600, "sk-secret"), JsonParseError::Kind::TooDeep,
       "JSON nested deeper than 512 levels"},
      {"number beyond a double", "{\n  \"sk-secret\": 1e400}", JsonParseError::Kind::NumberOutOfRange,
       "number out of range at line 2 column 16"},
      {"negative beyond a double", "[-1e999]", JsonParseError::Kind::NumberOutOfRange,
       "number out of range at line 1 column 2"},
      {"syntax", "{\"a\": sk-secret}", JsonParseError::Kind::Syntax, "invalid JSON at line 1 column 7"},
      {"ends early", "{\"a\": ", JsonParseError::Kind::Syntax, "EOF while parsing a value at line 1 column 7"},
      {"trailing text", "{} x", JsonParseError::Kind::Syntax, "invalid JSON at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only parse_json has its kind and message checked; the other entry points are only required
    // to refuse.
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonParseError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_THROW(parse_sorted_json(c.text), JsonParseError);
    // The try_ variants refuse by returning an empty optional instead of throwing.
    EXPECT_FALSE(try_parse_json(c.text).has_value());
    EXPECT_FALSE(try_parse_sorted_json(c.text).has_value());
    // Through the rethrow used around secret-bearing JSON, the same text as a format error.
    EXPECT_EQ(testing::failure_of([&] {
                try {
                  parse_json(c.text);
                } catch (...) {
                  rethrow_as_json_error(c.text);
                }
              }),
              "配置格式错误：" + c.message);
  }
  // parse_json keeps the key order of the text, "z" before "a", and dumps 1e308 as 1e+308.
  EXPECT_EQ(try_parse_json(R"({"z":1,"a":[1e308,-0.5,"x"]})")->dump(), R"({"z":1,"a":[1e+308,-0.5,"x"]})");
  // The sorted variant dumps the keys in sorted order, "a" before "z".
  EXPECT_EQ(try_parse_sorted_json(R"({"z":1,"a":2})")->dump(), R"({"a":2,"z":1})");
}

}  // namespace
}  // namespace orvane
