/*
 * Checks that append_json_string adds the same quoted, escaped bytes that Json(text).dump()
 * produces. The cases cover quotes, backslashes, control characters, an embedded NUL, DEL and
 * multi-byte UTF-8, all appended after text already in the string.
 */
#include "base/json_string_writer.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace orvane {
namespace {

TEST(JsonStringWriterTest, WritesTheSameBytesAsTheJsonLibrary) {
  const std::string long_plain(100, 'x');
  // Long plain runs and the 7-, 8- and 9-character prefixes put the characters that need escaping
  // at different offsets in the text.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\t \x01\x1f end"),
      std::string("nul \0 inside", 12),
      "DEL \x7f stays",
      "中文 é 😀 stay as UTF-8",
      long_plain + "\"" + long_plain + "\\" + long_plain,
      long_plain + "\n",
      "\n" + long_plain,
      "1234567\"",
      "12345678\"",
      "123456789\\",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The prefix checks that the writer appends and leaves existing content as it was.
    std::string out = "prefix:";
    append_json_string(out, text);
    EXPECT_EQ(out, "prefix:" + Json(text).dump());
  }
}

}  // namespace
}  // namespace orvane
