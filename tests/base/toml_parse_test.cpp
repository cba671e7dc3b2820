// Also built on its own with the undefined-behaviour sanitizer (orvane_toml_sanitized_tests), which
// aborts on the first undefined operation: these texts once took toml++ into an unreachable branch or
// past one of its asserts.
#include "base/toml_parse.h"

#include <filesystem>
#include <fstream>
#include <sstream>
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

struct SyntaxFaultCase {
  const char* text;
  int line;
  int column;
  const char* description;
};

constexpr const char* kNotAValue = "无法识别的值：应为字符串、数字、布尔值、日期时间、数组或内联表";
constexpr const char* kOneItemALine = "此处应换行：一行只能有一个键值对或表头";

// Every one of these leaves the TOML grammar and is refused where it does, before the library reads
// any of it. The first ones took toml++ into undefined behaviour.
TEST(TomlParse, RefusesTextOutsideTheGrammarWithAChineseReasonAtItsPlace) {
  const SyntaxFaultCase cases[] = {
      {"t=2\"é\"", 1, 4, kOneItemALine},  // the library looked ahead into the string
      {"a = 1979-05-27\"é\"\n", 1, 15, kOneItemALine},
      {"a = [1 \"é\"]\n", 1, 8, "数组的值之间应以“,”分隔"},
      {"[[[", 1, 3, "此处应为键"},  // a header the library asserted could not happen
      {"[a]]\n", 1, 4, kOneItemALine},
      {"[[a]\n", 1, 4, "表数组的表头应以“]]”结尾"},
      {"[[a] ]\n", 1, 4, "表数组的表头应以“]]”结尾"},
      {"[a\n", 1, 3, "表头应以“]”结尾"},
      {"a\n", 1, 2, "键后面应为“=”"},
      {"a. = 1\n", 1, 4, "此处应为键"},
      {"a =\n", 1, 4, "此处应为值"},
      {"a = 1 b = 2\n", 1, 7, kOneItemALine},
      {"a = 1.\n", 1, 5, kNotAValue},
      {"a = .5\n", 1, 5, kNotAValue},
      {"a = 01\n", 1, 5, kNotAValue},
      {"a = 1__0\n", 1, 5, kNotAValue},
      {"a = 1_\n", 1, 5, kNotAValue},
      {"a = +0x1\n", 1, 5, kNotAValue},
      {"a = 0X1\n", 1, 5, kNotAValue},
      {"a = True\n", 1, 5, kNotAValue},
      {"a = 0x1p3\n", 1, 5, kNotAValue},  // a hexadecimal float, which TOML does not have
      {"a = 07:32Z\n", 1, 5, kNotAValue},
      {"a = 07:32.5\n", 1, 5, kNotAValue},
      {"a = 1979-5-27\n", 1, 5, kNotAValue},
      {"a = 1979-05-27 07:3\n", 1, 16, "无法识别的日期时间"},
      {"a = [1,,2]\n", 1, 8, "此处应为值"},
      {"a = [,]\n", 1, 6, "此处应为值"},
      {"a = [1 2]\n", 1, 8, "数组的值之间应以“,”分隔"},
      {"a = [1,\n", 2, 1, "此处应为值"},
      {"a = [1\n", 2, 1, "数组缺少结尾的“]”"},
      {"a = {b = 1,,}\n", 1, 12, "此处应为键"},
      {"a = {b = 1\n", 2, 1, "内联表缺少结尾的“}”"},
      {"a = {b = 1 c = 2}\n", 1, 12, "内联表的键值对之间应以“,”分隔"},
      {"a = {b\n= 1}\n", 1, 7, "键后面应为“=”"},
      {"a = \"open\nb = 1\n", 1, 10, "字符串缺少结尾的引号"},
      {"a = '''open\n", 2, 1, "字符串缺少结尾的引号"},
      {"a = \"x\\ y\"\n", 1, 8, "无效的转义序列"},
      {"a = \"\\xZZ\"\n", 1, 6, "无效的转义序列"},
      {"a = \"\\u12\"\n", 1, 6, "无效的转义序列"},
      {"a = \"\\ud800\"\n", 1, 6, "转义序列不是有效的 Unicode 字符"},
      {"a = \"\\U00110000\"\n", 1, 6, "转义序列不是有效的 Unicode 字符"},
      {"a = \"\x7F\"\n", 1, 6, "字符串中的控制字符必须转义"},
      {"a = '\x01'\n", 1, 6, "字符串中不能有控制字符"},
      {"# \x01\n", 1, 3, "注释中不能有控制字符"},
      {"a = 1\rb = 2\n", 1, 6, "回车符（CR）后面必须是换行符（LF）"},
      {"a = \"\xC3\"\n", 1, 6, "文本不是有效的 UTF-8"},
      {"caf\xC3 = 1\n", 1, 4, "文本不是有效的 UTF-8"},
      {"café = 1\n", 1, 4, "ASCII 以外的字符只能出现在字符串和注释中，不加引号的键只能含字母、数字、“-”和“_”"},
  };
  for (const SyntaxFaultCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_toml(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const TomlSyntaxError& error) {
      EXPECT_EQ(error.description(), std::string_view(c.description));
      EXPECT_EQ(error.source().begin.line, static_cast<toml::source_index>(c.line));
      EXPECT_EQ(error.source().begin.column, static_cast<toml::source_index>(c.column));
    }
  }
}

TEST(TomlParse, RefusesNestingDeeperThanAnyConfigurationWithoutExhaustingTheStack) {
  const std::string deep = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  EXPECT_THROW(parse_toml(deep), toml::parse_error);
  std::string nested = "a = ";
  for (int i = 0; i < 60; ++i) nested += "{ b = [";  // 120 levels
  nested += "1";
  for (int i = 0; i < 60; ++i) nested += "]}";
  nested += "\n";
  EXPECT_NO_THROW(parse_toml(nested));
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

// How a value reads back: its text for scalars, its kind for arrays and tables.
std::string shown(const toml::node& node) {
  std::ostringstream out;
  out << std::boolalpha;
  if (node.is_array()) {
    out << "array of " << node.as_array()->size();
  } else if (node.is_table()) {
    out << "table of " << node.as_table()->size();
  } else if (const auto* text = node.as_string()) {
    out << text->get();
  } else {
    node.visit([&](const auto& value) {
      using Value = std::remove_cvref_t<decltype(value)>;
      if constexpr (toml::is_value<Value> && !toml::is_string<Value>) out << value.get();
    });
  }
  return out.str();
}

// The whole grammar as Codex reads it (TOML 1.1) still reaches the library unrefused.
TEST(TomlParse, ReadsEveryFormOfWellFormedToml) {
  const ReadCase cases[] = {
      {"v = 0x1F_ff\n", "v", "8191"},
      {"v = 0o17\n", "v", "15"},
      {"v = 0b1_01\n", "v", "5"},
      {"v = -1_000\n", "v", "-1000"},
      {"v = +7 # seven\n", "v", "7"},
      {"v = -0\n", "v", "0"},
      {"v = 1.5e-3\n", "v", "0.0015"},
      {"v = 3E+2\n", "v", "300"},
      {"v = 0e0\n", "v", "0"},
      {"v = -inf\n", "v", "-inf"},
      {"v = +nan\n", "v", "nan"},
      {"v = true\n", "v", "true"},
      {"v = 1979-05-27 07:32:00.5+08:00\n", "v", "1979-05-27T07:32:00.5+08:00"},
      {"v = 1979-05-27t07:32z\n", "v", "1979-05-27T07:32:00Z"},
      {"v = 1979-05-27 07:32\n", "v", "1979-05-27T07:32:00"},
      {"v = 1979-05-27 # a date, then a comment\n", "v", "1979-05-27"},
      {"v = 07:32\n", "v", "07:32:00"},
      {"v = \"\\b\\t\\n\\f\\r\\\"\\\\\\x41\\u00E9\\U0001F600\"\n", "v", "\b\t\n\f\r\"\\Aé😀"},
      {"v = \"\"\"\nx \"\"y\"\"\"\"\"\n", "v", "x \"\"y\"\""},
      {"v = '''\r\nC:\\'a''''\n", "v", "C:\\'a'"},
      {"v = [1, [2, \"3\"], {a = 1}, ]\n", "v", "array of 3"},
      {"v = [ # c\r\n  1, # one\n\n  2\n]\n", "v", "array of 2"},
      {"v = {}\n", "v", "table of 0"},
      {"v = {\n  a = 1, # c\n  b.c = 'x',\n}\n", "v", "table of 2"},
      {"\"k e\".'y' . z-1_ = 1\n", "k e.y.z-1_", "1"},
      {"1234 = 1\n", "1234", "1"},
      {"[ a . \"b\" ]\n[[ c ]]\n[[c]]\n\tv = 'x'\t# tab\n", "c", "array of 2"},
      {"v = 1\r\n\r\n# the end without a line break", "v", "1"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const toml::table document = parse_toml(c.text);
    const toml::node_view<const toml::node> node = document.at_path(c.key);
    ASSERT_TRUE(node);
    EXPECT_EQ(shown(*node.node()), c.value);
  }
}

TEST(TomlParse, KeepsTheLibrarysOwnVerdictOnOtherFaults) {
  EXPECT_THROW(parse_toml("a = \"open\nb = 1\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("a = 1\na = 2\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("s = \"\\xZZ\"\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("d = 2023-02-30\n"), toml::parse_error);
  EXPECT_THROW(parse_toml("n = 9223372036854775808\n"), toml::parse_error);
  // TOML 1.1, as Codex reads it.
  const toml::table document = parse_toml("t = {\n  a = 1,\n  b = \"\\e\",\n}\n");
  EXPECT_EQ(document.at_path("t.b").value<std::string>(), std::string("\x1B"));
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fuzzer's seeds (well-formed documents) and every input it ever crashed the parse with, read
// again on each run: the sanitized build of this suite turns a relapse into a failure.
TEST(TomlParse, ReadsTheFuzzSeedsAndRefusesEveryCrashFoundSoFar) {
  const auto root = std::filesystem::path(ORVANE_TESTS_SOURCE_DIR) / "base" / "toml_parse_fuzz";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "corpus")) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_NO_THROW(parse_toml(file_text(entry.path())));
    ++seeds;
  }
  int crashes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "crashes")) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_THROW(parse_toml(file_text(entry.path())), toml::parse_error);
    ++crashes;
  }
  EXPECT_GT(seeds, 0);
  EXPECT_GT(crashes, 0);
}

#ifdef ORVANE_SANITIZED_BUILD
// Keeps the sanitizer honest: the library itself, given texts above, must still be caught.
TEST(TomlParseDeathTest, TheLibraryAloneReachesUndefinedBehaviour) {
  EXPECT_DEATH((void)toml::parse("café = 1\n"), "unreachable");
  EXPECT_DEATH((void)toml::parse("t=2\"é\""), "unreachable");
}
#endif

#ifndef NDEBUG
// And the asserts of this build are on: the library alone stops at the header it assumed away.
TEST(TomlParseDeathTest, TheLibraryAloneTripsItsAssertOnAHeaderWithoutAKey) {
  EXPECT_DEATH((void)toml::parse("[[["), "Assertion");
}
#endif

}  // namespace
}  // namespace orvane
