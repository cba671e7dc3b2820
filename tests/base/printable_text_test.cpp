#include "base/printable_text.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PrintableTextTest, KeepsPrintableCharactersUpToTheLimitAndTrims) {
  const struct {
    std::string text;
    size_t limit;
    LineBreaks breaks;
    std::string expected;
  } cases[] = {
      {"Fix the build", 160, LineBreaks::Drop, "Fix the build"},
      {"  padded\t ", 160, LineBreaks::Drop, "padded"},
      {"a\nb\tc\x01" "d\x7F" "e\xC2\x85" "f", 160, LineBreaks::Drop, "abcdef"},
      {"a\nb\tc\x01" "d\xC2\x85" "e", 160, LineBreaks::Keep, "a\nb\tcd\xC2\x85" "e"},
      {"项目说明书", 3, LineBreaks::Drop, "项目说"},
      {"ab\x01\x02" "cd", 3, LineBreaks::Drop, "abc"},
      {"bad \xFF byte", 160, LineBreaks::Drop, "bad \xEF\xBF\xBD byte"},
      {"cut \xE4\xB8", 160, LineBreaks::Drop, "cut \xEF\xBF\xBD"},
      {"keep   ", 4, LineBreaks::Drop, "keep"},
      {"\x01\x02", 160, LineBreaks::Drop, ""},
      {"", 160, LineBreaks::Drop, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_prefix(c.text, c.limit, c.breaks), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace orvane
