// Also built on its own with the undefined-behaviour sanitizer (orvane_toml_sanitized_tests), which
// aborts on the first undefined operation: these texts once took toml++ into an unreachable branch.
#include "base/toml_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct RefusedCase {
  const char* text;
  int line;
  int column;
};

TEST(TomlParse, RefusesCharactersBeyondAsciiOutsideStringsAsCodexDoes) {
  const RefusedCase cases[] = {
      {"café = 1\n", 1, 4},
      {"Σ = 1\n", 1, 1},
      {"[é]\n", 1, 2},
      {"a = 1\n[tools.ñ]\nx = 1\n", 2, 8},
      {"日本 = 1\n", 1, 1},               // a key toml++ would take with its unreleased switch on
      {"a = \"x\"é\n", 1, 8},             // right after a value
      {"a = 1 。\n", 1, 7},               // CJK punctuation where white space may stand
      {"a = [1, «2»]\n", 1, 9},
      {"s = \"\"\"a\\é\"\"\"\n", 1, 10},  // an escape that is no escape
      {"s = \"a\\ü\"\n", 1, 8},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_toml(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const toml::parse_error& error) {
      EXPECT_EQ(error.source().begin.line, static_cast<toml::source_index>(c.line));
      EXPECT_EQ(error.source().begin.column, static_cast<toml::source_index>(c.column));
    }
  }
}

struct ReadCase {
  const char* text;
  const char* key;
  const char* value;
};

TEST(TomlParse, ReadsCharactersBeyondAsciiInStringsAndCommentsUnchanged) {
  const ReadCase cases[] = {
      {"\"café\" = \"Σ\"  # é, 「注释」\n", "café", "Σ"},
      {"'键' = '''«é»'''\n", "键", "«é»"},
      // After a line-ending backslash the first character of the next line is handed over escaped.
      {"s = \"\"\"a \\\n    é b\"\"\"\n", "s", "a é b"},
      {"s = \"\"\"a \\  \r\n\r\n  「x」\\\n\t𝄞\"\"\"\n", "s", "a 「x」𝄞"},
      {"s = \"\"\"\\\n  \\u00e9\"\"\"\n", "s", "é"},
      {"s = \"\"\"x \"\"é\"\"\"\"\"\nt = 1\n", "s", "x \"\"é\"\""},
      {"s = '''\\\n  é'''\n", "s", "\\\n  é"},
      {"\xEF\xBB\xBFs = \"ü\"\n", "s", "ü"},
      {"s = \"a # not a comment\" # é\n", "s", "a # not a comment"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const toml::table document = parse_toml(c.text);
    EXPECT_EQ(document[c.key].value<std::string>(), std::string(c.value));
  }
}

TEST(TomlParse, KeepsTheLibrarysOwnVerdictOnOtherFaults) {
  EXPECT_THROW(parse_toml("a = \"open\nb = 1\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("a = 1\na = 2\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("s = \"\\xZZ\"\n"), toml::parse_error);
  // TOML 1.1, as Codex reads it.
  const toml::table document = parse_toml("t = {\n  a = 1,\n  b = \"\\e\",\n}\n");
  EXPECT_EQ(document.at_path("t.b").value<std::string>(), std::string("\x1B"));
}

#ifdef ORVANE_SANITIZED_BUILD
// Keeps the sanitizer honest: the library itself, given one of the texts above, must still be caught.
TEST(TomlParseDeathTest, TheLibraryAloneReachesUndefinedBehaviour) {
  EXPECT_DEATH(toml::parse("café = 1\n"), "unreachable");
}
#endif

}  // namespace
}  // namespace orvane
