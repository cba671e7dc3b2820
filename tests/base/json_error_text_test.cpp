/*
 * Checks that the error texts made from JSON failures tell where or what kind of fault it was and
 * never repeat the text being read. Syntax errors report a line and column; reader messages keep
 * their expectation and drop the value they quoted.
 */
#include "base/json_error_text.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_reader.h"

namespace orvane {
namespace {

// A successful parse returns its dump rather than an error text, so a test that expects an error
// and gets JSON back shows the parse succeeded.
std::string syntax_error_of(const std::string& text) {
  try {
    return SortedJson::parse(text).dump();
  } catch (const SortedJson::parse_error& error) {
    return json_syntax_error_text(text, error);
  }
}

// The reader's result is discarded; "read" comes back only when nothing was thrown.
std::string shape_error_of(const Json& value, bool (*read)(const Json&)) {
  try {
    read(value);
  } catch (const JsonReadError& error) {
    return json_shape_error_text(error.what());
  }
  return "read";
}

TEST(JsonErrorText, SyntaxErrorsGivePlaceNotText) {
  EXPECT_EQ(syntax_error_of("{\n  \"key\": \"sk-secret\" x\n}"), "invalid JSON at line 2 column 22");
  // The input is 18 characters long, so column 19 is the place just past its end.
  EXPECT_EQ(syntax_error_of("{\"key\": \"sk-secret"), "EOF while parsing a value at line 1 column 19");
  EXPECT_EQ(syntax_error_of(""), "EOF while parsing a value at line 1 column 1");
}

TEST(JsonErrorText, ReaderMessagesLoseTheirQuotedValues) {
  // The value itself contains ", expected x", yet the text ends with the reader's own expectation,
  // not the value's.
  EXPECT_EQ(shape_error_of(Json("sk-secret, expected x"), [](const Json& v) { return json_reader::read_bool(v); }),
            "invalid type, expected a boolean");
  // 70000 is above 65535, the largest u16, so the type is right but the value is refused.
  EXPECT_EQ(shape_error_of(Json(70000), [](const Json& v) { return json_reader::read_u16(v) > 0; }),
            "invalid value, expected u16");
  EXPECT_EQ(shape_error_of(Json("sk-secret"),
                           [](const Json& v) { return json_reader::read_unit_enum(v, {"codex", "claude"}) > 0; }),
            "unknown variant, expected one of `codex`, `claude`");
  // Messages that quote no value come through unchanged.
  EXPECT_EQ(json_shape_error_text("missing field `files`"), "missing field `files`");
  EXPECT_EQ(json_shape_error_text("invalid length 2, expected struct X with 4 elements"),
            "invalid length 2, expected struct X with 4 elements");
  // A message that fits no known form becomes the fixed "invalid data".
  EXPECT_EQ(json_shape_error_text("sk-secret is not right"), "invalid data");
}

}  // namespace
}  // namespace orvane
