/*
 * Checks the helpers of text.h against fixed inputs: Unicode-aware trimming and blank tests,
 * character counts, ASCII-only case folding, digit and hex classification, trailing-slash removal,
 * joining, and UTF-8 validation with lossy repair.
 */
#include "base/text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
  EXPECT_EQ(trim_white_space("\u3000\u00a0 a b\t\n\u2003"), "a b");
  EXPECT_EQ(trim_white_space("\v\f id \r"), "id");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("区"), "区");
  EXPECT_TRUE(is_blank("\u3000\t"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_EQ(char_count("区a\u00e9"), 3u);
}

TEST(Text, LowerCasesAndComparesAsciiLettersOnly) {
  // Only ASCII letters are folded; the bytes of Ä pass through unchanged.
  EXPECT_EQ(ascii_lower("Spring-Ä"), "spring-Ä");
  EXPECT_TRUE(ascii_iequals("Content-Type", "content-TYPE"));
  EXPECT_TRUE(ascii_iequals("%2E", "%2e"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  EXPECT_FALSE(ascii_iequals("Cookie", "Cookies"));
}

TEST(Text, AsciiDigitsAndTrailingSlashes) {
  EXPECT_TRUE(is_ascii_digit('0'));
  EXPECT_TRUE(is_ascii_digit('9'));
  EXPECT_FALSE(is_ascii_digit('a'));
  EXPECT_FALSE(is_ascii_digit('\xd9'));  // a byte of the Arabic-Indic digits, which are not ASCII
  EXPECT_EQ(without_trailing_slashes("https://r.example/v1//"), "https://r.example/v1");
  EXPECT_EQ(without_trailing_slashes("https://r.example"), "https://r.example");
  // A text made only of slashes loses all of them, leaving the empty text.
  EXPECT_EQ(without_trailing_slashes("///"), "");
  EXPECT_EQ(without_trailing_slashes(""), "");
}

TEST(Text, HexadecimalDigitsOfEitherCaseAndJoinedTexts) {
  // Both strings list the digits in value order, so the index into either is the value
  // hex_digit_value must return.
  for (const char* digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
    for (int value = 0; value < 16; ++value) {
      EXPECT_TRUE(is_ascii_hex_digit(digits[value])) << digits[value];
      EXPECT_EQ(hex_digit_value(digits[value]), value) << digits[value];
    }
  }
  // The characters just outside the digit and letter ranges in ASCII ('/', ':', '@', '`') guard
  // the range bounds.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xef'}) EXPECT_FALSE(is_ascii_hex_digit(c)) << c;

  EXPECT_EQ(join({"a", "b", "c"}, "；"), "a；b；c");
  EXPECT_EQ(join({"only"}, ", "), "only");
  EXPECT_EQ(join({}, ", "), "");
  // Every item keeps its place, an empty one too.
  EXPECT_EQ(join({"", "b", ""}, ","), ",b,");
}

TEST(Text, Utf8ValidationNamesTheFirstFaultAndRepairsLossily) {
  struct Case {
    std::string bytes;
    std::optional<std::string> fault;
    std::string lossy;
  };
  // Each case pairs bytes with the first fault's message, which names its byte offset, and the
  // lossy repair; in the overlong, surrogate and over-range cases each byte becomes its own
  // U+FFFD, while a sequence cut short at the end becomes one.
  const Case cases[] = {
      {"plain 区 \xF0\x9F\x98\x80", std::nullopt, "plain 区 \xF0\x9F\x98\x80"},
      {"ab\xC0\xAF", "位置 2 起的 1 个字节不是有效的 UTF-8 序列", "ab\uFFFD\uFFFD"},  // overlong "/"
      {"\xED\xA0\x80", "位置 0 起的 1 个字节不是有效的 UTF-8 序列", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", "位置 0 起的 1 个字节不是有效的 UTF-8 序列",
       "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"x\xE4\xB8", "位置 1 起的 UTF-8 字节序列不完整", "x\uFFFD"},
      {"\xE4" "a", "位置 0 起的 1 个字节不是有效的 UTF-8 序列", "\uFFFDa"},
      {"ab\xFF" "cd\xFE" "ef", "位置 2 起的 1 个字节不是有效的 UTF-8 序列", "ab\uFFFDcd\uFFFDef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_fault(c.bytes), c.fault) << c.lossy;
    EXPECT_EQ(is_valid_utf8(c.bytes), !c.fault) << c.lossy;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
  }
}

}  // namespace
}  // namespace orvane
