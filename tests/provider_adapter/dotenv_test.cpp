/*
 * Tests parse_dotenv and write_dotenv, the reader and rewriter of .env text. Reading tables fix
 * how comments, quotes, escapes, export prefixes and duplicates are read; error cases check that
 * messages name only the line number and never a value. Writing tables check that an update
 * changes only the updated variable while keeping prefixes, spacing, comments and line endings.
 * Every written result is read back with parse_dotenv, so the two functions must agree on quoting
 * and comments, and a seeded random test repeats that round trip over thousands of awkward values.
 */
#include "provider_adapter/dotenv.h"

#include <random>

#include <gtest/gtest.h>

#include "base/app_error.h"

namespace orvane {
namespace {

using Map = std::map<std::string, std::string>;

TEST(DotenvTest, ReadingTable) {
  struct Case {
    const char* text;
    Map expected;
  };
  // "A=x#y" keeps the # because no white space comes before it, "B=x #y" reads x, "C=#z" reads
  // empty, single quotes keep backslashes raw, an unmatched quote is read as a literal quote
  // character and the last duplicate wins.
  const Case cases[] = {
      {"", {}},
      {"# comment\n\n   \nA=1\n", {{"A", "1"}}},
      {"  export   KEY = \"a # not a comment\" # note\r\n", {{"KEY", "a # not a comment"}}},
      {"A=x#y\nB=x #y\nC=#z\nD='q # r' # s\n", {{"A", "x#y"}, {"B", "x"}, {"C", ""}, {"D", "q # r"}}},
      {"A=\"line\\nnext \\\"q\\\" \\u00e9\"\n", {{"A", "line\nnext \"q\" \xC3\xA9"}}},
      {"A='raw \\n'\nB=\"\nC='\n", {{"A", "raw \\n"}, {"B", "\""}, {"C", "'"}}},
      {"A=1\nA=2\n", {{"A", "2"}}},
      {"exportA=1\n", {{"exportA", "1"}}},
      {"A=\"x\\\"#y\" #c", {{"A", "x\"#y"}}},
      // Only space, tab, line feed, form feed and carriage return open a comment.
      {"A=x\v#c\nB=x\f#c\n", {{"A", "x\v#c"}, {"B", "x"}}},
  };
  // Each case is checked against the whole map, so any extra or missing variable fails.
  for (const auto& c : cases) EXPECT_EQ(parse_dotenv(c.text), c.expected) << c.text;
}

TEST(DotenvTest, ErrorsNameTheLineOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"A=1\n# c\nsk-secret-value\n", "Gemini .env 第 3 行缺少 '='"},
      {"A=1\r\nBAD-NAME=2\r\n", "Gemini .env 第 2 行变量名无效"},
      {" = 2\n", "Gemini .env 第 1 行变量名无效"},
      {"export =2\n", "Gemini .env 第 1 行变量名无效"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parse_dotenv(text);
      ADD_FAILURE() << text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), message);
    }
  }
  try {
    parse_dotenv("A=1\nKEY=\"sk-secret\\q\"\n");
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Json);
    EXPECT_NE(e.detail().find("line 2"), std::string::npos) << e.detail();
    EXPECT_EQ(e.display().find("sk-secret"), std::string::npos) << e.display();
  }
}

TEST(DotenvTest, WritingTable) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<DotenvUpdate> updates;
    std::string expected;
  };
  // A plain token is written bare; empty values or values with quotes, backslashes, tabs, # or
  // newlines are double-quoted with escapes; removal keeps an inline comment on its own line;
  // later duplicates are dropped but keep their comments; unknown names are appended and removing
  // an absent name adds nothing.
  const Case cases[] = {
      {"rewrite keeps prefix, spacing and comment",
       "# top\n  export KEY = \"a # b\"   # note\nOTHER=1\n",
       {{"KEY", "new value"}},
       "# top\n  export KEY =\"new value\"   # note\nOTHER=1\n"},
      {"plain token written bare", "KEY=old\n", {{"KEY", "sk-abc.123"}}, "KEY=sk-abc.123\n"},
      {"empty and awkward values are quoted",
       "A=1\nB=2\n",
       {{"A", ""}, {"B", "x'y\\z\t#\n"}},
       "A=\"\"\nB=\"x'y\\\\z\\t#\\n\"\n"},
      {"crlf kept", "A=1\r\nB=2\r\n", {{"A", "9"}}, "A=9\r\nB=2\r\n"},
      {"no final newline stays without", "A=1\nB=2", {{"B", "3"}}, "A=1\nB=3"},
      {"removal keeps the inline comment on its own line",
       "A=1 # keep this\nB=2\n",
       {{"A", std::nullopt}},
       "# keep this\nB=2\n"},
      {"duplicates keep only the first line, rewritten",
       "K=1\nX=0\nK=2 # second\nK=3\n",
       {{"K", "v"}},
       "K=v\nX=0\n# second\n"},
      {"missing names are appended", "A=1\n", {{"N", "v"}, {"GONE", std::nullopt}}, "A=1\nN=v\n"},
      {"empty text gets a final newline", "", {{"N", "v"}}, "N=v\n"},
      {"empty text stays empty", "", {{"N", std::nullopt}}, ""},
      {"hostile value stays one line", "K=1\n", {{"K", "x\nEVIL=1"}}, "K=\"x\\nEVIL=1\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing then reading back checks the written text and the values the reader sees from it.
    const std::string written = write_dotenv(c.text, c.updates);
    EXPECT_EQ(written, c.expected);
    // Whatever was written reads back as the updated values.
    const auto variables = parse_dotenv(written);
    for (const auto& update : c.updates) {
      if (update.value) {
        EXPECT_EQ(variables.at(update.name), *update.value);
      } else {
        EXPECT_FALSE(variables.contains(update.name));
      }
    }
  }
}

// Every value written reads back exactly, wherever the line's comment sits, and the comment stays a
// comment: a key must never absorb "#paste your key", and Unicode white space the reader trims must
// not be lost.
TEST(DotenvTest, EveryWrittenValueReadsBackWithItsCommentKept) {
  // The same key with comments right after '=', after white space, inside quotes or none at all.
  const std::string lines[] = {
      "GEMINI_API_KEY=#paste your key",
      "GEMINI_API_KEY= #paste your key",
      "GEMINI_API_KEY=old#not-a-comment",
      "GEMINI_API_KEY=old\t# note",
      "GEMINI_API_KEY=\"old # q\" # note",
      "GEMINI_API_KEY='old'#note",
      "  export GEMINI_API_KEY =# note",
      "GEMINI_API_KEY=",
  };
  const std::string values[] = {
      "sk-abc",  "",  " lead", "trail ", "\xC2\xA0nbsp", "nbsp\xC2\xA0", "\xE3\x80\x80ideographic",
      "\vvt",    "vt\v", "#hash", "a #b", "'single'", "\"double\"", "back\\slash", "x\xE2\x80\xA8", "=eq",
  };
  for (const auto& line : lines) {
    // Only these two comment texts are real comments; "#not-a-comment" is part of the old value.
    const bool had_comment = line.find("# note") != std::string::npos || line.find("#paste") != std::string::npos;
    for (const auto& value : values) {
      SCOPED_TRACE(line + " <- [" + value + "]");
      const std::string written = write_dotenv(line + "\n", {{"GEMINI_API_KEY", value}});
      EXPECT_EQ(parse_dotenv(written).at("GEMINI_API_KEY"), value) << written;
      if (had_comment) {
        const std::string comment = line.find("# note") != std::string::npos ? "# note" : "#paste your key";
        const size_t at = written.find(comment);
        ASSERT_NE(at, std::string::npos) << written;
        // A space or tab must precede the kept comment, or the reader would take the # as part of
        // the new value.
        EXPECT_TRUE(written[at - 1] == ' ' || written[at - 1] == '\t') << written;
      }
      // A second rewrite with the value just read changes nothing.
      EXPECT_EQ(write_dotenv(written, {{"GEMINI_API_KEY", value}}), written);
    }
  }
}

TEST(DotenvTest, RandomValuesReadBackExactly) {
  // Characters the reader treats specially, Unicode white space and plain text.
  const std::vector<std::string> pieces = {"a", "Z", "0", " ", "\t", "\v", "\f", "\r", "\n", "#", "'", "\"", "\\",
                                           "=", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xC2\x85", "\xC3\xA9", "u"};
  // Comment suffixes with and without white space before the #.
  const std::string comments[] = {"", " # c", "#c", "\t#c"};
  // A fixed seed makes every run produce the same 3000 values, so a failure can be repeated.
  std::mt19937 random(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string value;
    // Lengths from 0 to 6 pieces, so the empty value is covered too.
    const int length = static_cast<int>(random() % 7);
    for (int i = 0; i < length; ++i) value += pieces[random() % pieces.size()];
    const std::string line = "K=old" + comments[random() % 4];
    const std::string written = write_dotenv(line + "\n", {{"K", value}});
    ASSERT_EQ(parse_dotenv(written).at("K"), value) << "line [" << line << "] value [" << value << "] wrote [" << written
                                                    << "]";
  }
}

}  // namespace
}  // namespace orvane
