/*
 * Checks printable_prefix. It keeps at most `limit` characters of text, trims spaces at both ends,
 * and drops control characters, terminal escape sequences and invisible formatting characters.
 * LineBreaks chooses whether newlines and tabs survive. Malformed UTF-8 is replaced rather than
 * removed, and dropped characters never count towards the limit.
 */
#include "base/printable_text.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PrintableTextTest, KeepsPrintableCharactersUpToTheLimitAndTrims) {
  // Each case gives the input, the limit, the line-break choice and the exact bytes expected.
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
  // The input is streamed on failure; it may hold control bytes that make the output hard to read.
  for (const auto& c : cases) {
    EXPECT_EQ(printable_prefix(c.text, c.limit, c.breaks), c.expected) << c.text;
  }
}

// What a terminal acts on is dropped whole: ESC with the rest of its sequence, not ESC alone (which
// left "[2J[31m" in front of a version). Characters that reorder text or show nothing go too.
TEST(PrintableTextTest, DropsEscapeSequencesWholeAndInvisibleFormatting) {
  // The limit is fixed at 160 for these cases, far above their length, so only the dropping rules
  // decide the result.
  const struct {
    const char* what;
    std::string text;
    LineBreaks breaks;
    std::string expected;
  } cases[] = {
      {"colours and a screen clear", "\x1b[2J\x1b[31mcodex-cli\x1b[0m 1.2.3", LineBreaks::Drop, "codex-cli 1.2.3"},
      {"a private-mode sequence", "\x1b[?25lcodex\x1b[?25h", LineBreaks::Drop, "codex"},
      {"the 8-bit control sequence introducer", "\xC2\x9B" "1;31mred", LineBreaks::Drop, "red"},
      {"a window title ended by BEL", "\x1b]0;title\x07" "codex 1.0", LineBreaks::Drop, "codex 1.0"},
      {"a hyperlink ended by ESC backslash", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\ text", LineBreaks::Drop,
       "link text"},
      {"a device control string", "\x1bPq#0;2;0;0;0\x1b\\after", LineBreaks::Drop, "after"},
      {"a string ended by the 8-bit terminator", "\xC2\x9D" "title\xC2\x9C" "after", LineBreaks::Drop, "after"},
      {"a character set designation", "\x1b(Bplain", LineBreaks::Drop, "plain"},
      {"save and restore the cursor", "\x1b" "7saved\x1b" "8", LineBreaks::Drop, "saved"},
      {"a lone ESC at the end", "codex\x1b", LineBreaks::Drop, "codex"},
      {"a control sequence cut off", "codex \x1b[31", LineBreaks::Drop, "codex"},
      {"a window title never ended hides the rest, as on a terminal", "v1 \x1b]0;never ended", LineBreaks::Drop, "v1"},
      {"an error message in colour, line breaks kept", "\x1b[1;31merror:\x1b[0m not found\nrun again\n",
       LineBreaks::Keep, "error: not found\nrun again"},
      {"a right-to-left override, a zero-width space and a byte order mark",
       "codex\xE2\x80\xAE 1.2.3\xE2\x80\x8B\xEF\xBB\xBF", LineBreaks::Drop, "codex 1.2.3"},
      {"a byte order mark in front", "\xEF\xBB\xBF" "codex-cli 0.172.0", LineBreaks::Drop, "codex-cli 0.172.0"},
      {"isolates, direction marks and the Arabic letter mark",
       "\xE2\x81\xA6left\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C right", LineBreaks::Drop, "left right"},
      {"embeddings and the word joiner", "\xE2\x80\xAA" "a\xE2\x81\xA0" "b\xE2\x80\xAC", LineBreaks::Drop, "ab"},
      {"the joiners of an emoji and a Persian word stay",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xDB\x8C", LineBreaks::Drop,
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xD9\x85\xE2\x80\x8C\xDB\x8C"},
  };
  // SCOPED_TRACE names the case by its readable description instead of its raw bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Trimming runs after dropping. For "codex \x1b[31", the cut-off sequence goes, and the space
    // it leaves at the end is trimmed to give "codex". For the coloured error message kept with
    // Keep, the trailing newline is trimmed the same way.
    EXPECT_EQ(printable_prefix(c.text, 160, c.breaks), c.expected);
  }
  // Dropped characters do not count towards the limit.
  EXPECT_EQ(printable_prefix("\x1b[31mab\xE2\x80\xAE" "cdef", 3), "abc");
}

}  // namespace
}  // namespace orvane
