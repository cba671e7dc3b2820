#include "base/toml_parse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane {
namespace {

// Deeper than any configuration needs, and below toml++'s own limit, so that neither this check's
// recursion nor the library's ever meets a document built to exhaust the stack.
constexpr int kMaxNesting = 128;

bool is_beyond_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_toml_space(char c) { return c == ' ' || c == '\t'; }
bool is_bare_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-' || c == '_';
}
// The characters a number, date, time, boolean, inf or nan is written with.
bool is_scalar_character(char c) {
  return is_bare_key_character(c) || c == '+' || c == '.' || c == ':';
}
// Characters that may stand unescaped in any string: tab, printable ASCII (the caller handles its
// own quote and the backslash) and, checked separately, UTF-8 beyond ASCII. DEL and the other
// control characters need an escape.
bool is_plain_string_character(char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

// One character the parser should read as its \u escape: its bytes and the escape.
struct Escape {
  size_t at = 0;
  size_t length = 0;
  std::string text;
};

struct Fault {
  size_t at = 0;
  const char* description = "";
};

const char* const kBeyondAscii = "ASCII 以外的字符只能出现在字符串和注释中，不加引号的键只能含字母、数字、“-”和“_”";
const char* const kInvalidUtf8 = "文本不是有效的 UTF-8";

// Length of the well-formed UTF-8 character at `at`, 0 when the bytes there are not one.
size_t utf8_length_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : lead >= 0x80 ? 0 : 1;
  if (length == 0 || at + length > text.size() || !is_valid_utf8(text.substr(at, length))) return 0;
  return length;
}

// The well-formed UTF-8 character at `at` as a \u or \U escape with its length.
std::optional<Escape> escape_at(std::string_view text, size_t at) {
  const size_t length = utf8_length_at(text, at);
  if (length < 2) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  std::string escaped = code > 0xFFFF ? fmt::format("\\U{:08X}", static_cast<uint32_t>(code))
                                      : fmt::format("\\u{:04X}", static_cast<uint32_t>(code));
  return Escape{at, length, std::move(escaped)};
}

// The shape a scalar value (number, date, time, boolean, inf, nan) may take, checked over its token.
class ScalarShape {
 public:
  explicit ScalarShape(std::string_view token) : token_(token) {}

  // A whole value on its own; `time_follows` for a date that a space and a time complete.
  bool is_value() {
    if (token_ == "true" || token_ == "false") return true;
    return whole([&] { return special_float(); }) || whole([&] { return radix_integer(); }) ||
           whole([&] { return decimal_number(); }) || whole([&] { return date_time(); }) ||
           whole([&] { return time_of_day() && !offset(); });
  }
  bool is_date() { return whole([&] { return date(); }); }
  // The time after a date and a space: a time, with or without an offset.
  bool is_time_after_date() {
    return whole([&] {
      if (!time_of_day()) return false;
      offset();
      return true;
    });
  }

 private:
  template <typename Rule>
  bool whole(Rule rule) {
    at_ = 0;
    return rule() && at_ == token_.size();
  }
  bool take(char c) {
    if (at_ < token_.size() && token_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool take_either(char a, char b) { return take(a) || take(b); }
  bool take_word(std::string_view word) {
    if (token_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool digits_exactly(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (at_ + i >= token_.size() || !is_ascii_digit(token_[at_ + i])) return false;
    }
    at_ += count;
    return true;
  }
  // One or more digits of the kind, single underscores only between two of them.
  template <typename IsDigit>
  bool digit_run(IsDigit is_kind) {
    if (at_ >= token_.size() || !is_kind(token_[at_])) return false;
    ++at_;
    while (at_ < token_.size()) {
      if (is_kind(token_[at_])) {
        ++at_;
      } else if (token_[at_] == '_' && at_ + 1 < token_.size() && is_kind(token_[at_ + 1])) {
        at_ += 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool special_float() {
    take_either('+', '-');
    return take_word("inf") || take_word("nan");
  }
  bool radix_integer() {
    if (!take('0')) return false;
    if (take('x')) return digit_run(is_hex_digit);
    if (take('o')) return digit_run([](char c) { return c >= '0' && c <= '7'; });
    if (take('b')) return digit_run([](char c) { return c == '0' || c == '1'; });
    return false;
  }
  // A decimal integer or float: no leading zeros in the integer part.
  bool decimal_number() {
    take_either('+', '-');
    if (take('0')) {
      if (at_ < token_.size() && (is_ascii_digit(token_[at_]) || token_[at_] == '_')) return false;
    } else if (!digit_run(is_ascii_digit)) {
      return false;
    }
    if (take('.') && !digit_run(is_ascii_digit)) return false;
    if (take_either('e', 'E')) {
      take_either('+', '-');
      if (!digit_run(is_ascii_digit)) return false;
    }
    return true;
  }
  bool date() { return digits_exactly(4) && take('-') && digits_exactly(2) && take('-') && digits_exactly(2); }
  // Hours and minutes, seconds optional, a fraction only after seconds.
  bool time_of_day() {
    if (!(digits_exactly(2) && take(':') && digits_exactly(2))) return false;
    if (take(':')) {
      if (!digits_exactly(2)) return false;
      if (take('.') && !digit_run(is_ascii_digit)) return false;
    }
    return true;
  }
  bool offset() {
    if (take_either('Z', 'z')) return true;
    if (!take_either('+', '-')) return false;
    return digits_exactly(2) && take(':') && digits_exactly(2);
  }
  // A date, or a date and time joined by 'T' (a space is the caller's business), with any offset.
  bool date_time() {
    if (!date()) return false;
    if (!take_either('T', 't')) return true;
    if (!time_of_day()) return false;
    offset();
    return true;
  }

  std::string_view token_;
  size_t at_ = 0;
};

// Reads the text as the TOML grammar has it, without building anything, and refuses the first place
// it leaves the grammar. toml++ then only ever sees well-formed TOML: on malformed text it looks
// ahead across strings into their characters beyond ASCII, and asserts things about its input that
// only well-formed text guarantees, both undefined behaviour in a release build. Duplicate keys,
// dates that do not exist, numbers too large and the like are left to the library.
class SyntaxCheck {
 public:
  explicit SyntaxCheck(std::string_view text) : text_(text) {}

  std::optional<Fault> run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // a byte order mark, skipped by both readers
    while (!fault_) {
      skip_spaces();
      if (at_ >= text_.size()) break;
      if (peek() == '[') {
        table_header();
      } else if (peek() != '#' && peek() != '\n' && peek() != '\r') {
        key_value();
      }
      if (!fault_) line_end();
    }
    return fault_;
  }

  std::vector<Escape> escapes;

 private:
  char peek(size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool at_end() const { return at_ >= text_.size(); }

  void fail(const char* description) { fail_at(at_, description); }
  void fail_at(size_t at, const char* description) {
    if (fault_) return;
    if (at < text_.size() && is_beyond_ascii(text_[at]) && !utf8_length_at(text_, at)) description = kInvalidUtf8;
    fault_ = Fault{at, description};
  }
  // Where the grammar wants something else: a character beyond ASCII there gets the reason Codex
  // users meet most, a non-ASCII key without quotes.
  void unexpected(const char* description) {
    fail(is_beyond_ascii(peek()) && utf8_length_at(text_, at_) ? kBeyondAscii : description);
  }

  void skip_spaces() {
    while (is_toml_space(peek())) ++at_;
  }
  // A line break, LF or CR LF; true (and past it) when there is one.
  bool line_break() {
    if (peek() == '\n') {
      ++at_;
      return true;
    }
    if (peek() == '\r') {
      if (peek(1) != '\n') {
        fail("回车符（CR）后面必须是换行符（LF）");
        return false;
      }
      at_ += 2;
      return true;
    }
    return false;
  }
  void comment() {
    ++at_;  // '#'
    while (!at_end() && peek() != '\n' && !fault_) {
      if (peek() == '\r') {
        if (peek(1) == '\n') return;
        fail("注释中不能有控制字符");
      } else if (!plain_or_utf8("注释中不能有控制字符")) {
        return;
      }
    }
  }
  // Past one character allowed in a comment or string (the caller has dealt with its delimiters),
  // false with the fault recorded when it is a control character or broken UTF-8.
  bool plain_or_utf8(const char* control_fault) {
    const char c = peek();
    if (is_plain_string_character(c)) {
      ++at_;
      return true;
    }
    if (!is_beyond_ascii(c)) {
      fail(control_fault);
      return false;
    }
    const size_t length = utf8_length_at(text_, at_);
    if (length == 0) {
      fail_at(at_, kInvalidUtf8);
      return false;
    }
    at_ += length;
    return true;
  }
  // White space, line breaks and comments, as arrays and inline tables allow between their parts.
  void skip_spaces_comments_and_line_breaks() {
    while (!fault_) {
      skip_spaces();
      if (peek() == '#') {
        comment();
      } else if (!line_break()) {
        return;
      }
    }
  }
  // After a table header or key-value pair: white space, a comment, then the line's end.
  void line_end() {
    skip_spaces();
    if (peek() == '#') comment();
    if (fault_ || at_end()) return;
    if (!line_break() && !fault_) unexpected("此处应换行：一行只能有一个键值对或表头");
  }

  void table_header() {
    ++at_;  // '['
    const bool array_of_tables = peek() == '[';
    if (array_of_tables) ++at_;
    skip_spaces();
    key();
    skip_spaces();
    if (fault_) return;
    if (!(peek() == ']' && (!array_of_tables || peek(1) == ']'))) {
      unexpected(array_of_tables ? "表数组的表头应以“]]”结尾" : "表头应以“]”结尾");
      return;
    }
    at_ += array_of_tables ? 2 : 1;
  }

  void key_value(int depth = 0) {
    key();
    skip_spaces();
    if (fault_) return;
    if (peek() != '=') {
      unexpected("键后面应为“=”");
      return;
    }
    ++at_;
    skip_spaces();
    value(depth);
  }

  // A key, its parts joined by dots.
  void key() {
    while (!fault_) {
      simple_key();
      skip_spaces();
      if (fault_ || peek() != '.') return;
      ++at_;
      skip_spaces();
    }
  }
  void simple_key() {
    const char c = peek();
    if (c == '"' || c == '\'') {
      ++at_;
      if (c == '"') {
        basic_string(false);
      } else {
        literal_string(false);
      }
    } else if (is_bare_key_character(c)) {
      while (is_bare_key_character(peek())) ++at_;
    } else {
      unexpected("此处应为键");
    }
  }

  void value(int depth) {
    if (depth >= kMaxNesting) {
      fail("数组或内联表嵌套过深");
      return;
    }
    const char c = peek();
    if (c == '"' || c == '\'') {
      const bool multi_line = text_.compare(at_, 3, c == '"' ? R"(""")" : "'''") == 0;
      at_ += multi_line ? 3 : 1;
      if (c == '"') {
        basic_string(multi_line);
      } else {
        literal_string(multi_line);
      }
    } else if (c == '[') {
      array(depth);
    } else if (c == '{') {
      inline_table(depth);
    } else {
      scalar();
    }
  }

  void scalar() {
    const size_t start = at_;
    while (is_scalar_character(peek())) ++at_;
    if (at_ == start) {
      unexpected("此处应为值");
      return;
    }
    ScalarShape shape(text_.substr(start, at_ - start));
    if (shape.is_value()) {
      // A date that a space and a time complete.
      if (shape.is_date() && peek() == ' ' && is_ascii_digit(peek(1)) && is_ascii_digit(peek(2)) && peek(3) == ':') {
        const size_t time_start = ++at_;
        while (is_scalar_character(peek())) ++at_;
        if (!ScalarShape(text_.substr(time_start, at_ - time_start)).is_time_after_date()) {
          fail_at(time_start, "无法识别的日期时间");
        }
      }
      return;
    }
    fail_at(start, "无法识别的值：应为字符串、数字、布尔值、日期时间、数组或内联表");
  }

  void array(int depth) {
    ++at_;  // '['
    while (!fault_) {
      skip_spaces_comments_and_line_breaks();
      if (fault_) return;
      if (peek() == ']') {
        ++at_;
        return;
      }
      value(depth + 1);
      skip_spaces_comments_and_line_breaks();
      if (fault_) return;
      if (peek() == ',') {
        ++at_;
      } else if (peek() == ']') {
        ++at_;
        return;
      } else {
        unexpected(at_end() ? "数组缺少结尾的“]”" : "数组的值之间应以“,”分隔");
      }
    }
  }

  // Line breaks, comments and a trailing comma allowed, as TOML 1.1 has it.
  void inline_table(int depth) {
    ++at_;  // '{'
    while (!fault_) {
      skip_spaces_comments_and_line_breaks();
      if (fault_) return;
      if (peek() == '}') {
        ++at_;
        return;
      }
      key_value(depth + 1);
      skip_spaces_comments_and_line_breaks();
      if (fault_) return;
      if (peek() == ',') {
        ++at_;
      } else if (peek() == '}') {
        ++at_;
        return;
      } else {
        unexpected(at_end() ? "内联表缺少结尾的“}”" : "内联表的键值对之间应以“,”分隔");
      }
    }
  }

  // At a quote inside a multi-line string: true (and past it) when the run of quotes closes the
  // string. A run of three to five closes it, the extra ones belonging to the content.
  bool closes_multi_line(char quote) {
    size_t run = 0;
    while (at_ + run < text_.size() && text_[at_ + run] == quote && run < 5) ++run;
    at_ += run;
    return run >= 3;
  }

  // Past the opening quotes.
  void basic_string(bool multi_line) {
    while (!fault_) {
      const char c = peek();
      if (at_end() || (!multi_line && (c == '\n' || c == '\r'))) {
        fail("字符串缺少结尾的引号");
      } else if (c == '"') {
        if (!multi_line) {
          ++at_;
          return;
        }
        if (closes_multi_line('"')) return;
      } else if (c == '\\') {
        if (multi_line && line_ending_backslash()) continue;
        escape();
      } else if (multi_line && (c == '\n' || c == '\r')) {
        line_break();
      } else {
        plain_or_utf8("字符串中的控制字符必须转义");
      }
    }
  }

  void escape() {
    const size_t start = at_;
    ++at_;  // the backslash
    const char c = peek();
    size_t hex_digits = 0;
    switch (c) {
      case 'b': case 't': case 'n': case 'f': case 'r': case 'e': case '"': case '\\':
        ++at_;
        return;
      case 'x': hex_digits = 2; break;
      case 'u': hex_digits = 4; break;
      case 'U': hex_digits = 8; break;
      default:
        fail("无效的转义序列");
        return;
    }
    ++at_;
    uint32_t code = 0;
    for (size_t i = 0; i < hex_digits; ++i, ++at_) {
      const char digit = peek();
      if (!is_hex_digit(digit)) {
        fail_at(start, "无效的转义序列");
        return;
      }
      code = code * 16 + static_cast<uint32_t>(is_ascii_digit(digit) ? digit - '0' : (digit | 0x20) - 'a' + 10);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail_at(start, "转义序列不是有效的 Unicode 字符");
  }

  // At a backslash in a multi-line basic string: when it ends its line, skips it with the white space
  // and line breaks after it, and notes a character beyond ASCII that comes next.
  bool line_ending_backslash() {
    size_t next = at_ + 1;
    while (next < text_.size() && is_toml_space(text_[next])) ++next;
    if (next >= text_.size() || (text_[next] != '\n' && text_[next] != '\r')) return false;
    at_ = next;
    while (!fault_ && (is_toml_space(peek()) || peek() == '\n' || peek() == '\r')) {
      if (!line_break()) ++at_;
    }
    if (!fault_ && is_beyond_ascii(peek())) {
      if (auto escaped = escape_at(text_, at_)) {
        at_ += escaped->length;
        escapes.push_back(std::move(*escaped));
      }
    }
    return true;
  }

  // Past the opening quotes.
  void literal_string(bool multi_line) {
    while (!fault_) {
      const char c = peek();
      if (at_end() || (!multi_line && (c == '\n' || c == '\r'))) {
        fail("字符串缺少结尾的引号");
      } else if (c == '\'') {
        if (!multi_line) {
          ++at_;
          return;
        }
        if (closes_multi_line('\'')) return;
      } else if (multi_line && (c == '\n' || c == '\r')) {
        line_break();
      } else {
        plain_or_utf8("字符串中不能有控制字符");
      }
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::optional<Fault> fault_;
};

// Line and column of a byte offset as toml++ counts them: from one, columns in characters.
toml::source_position position_of(std::string_view text, size_t at) {
  toml::source_position position{1, 1};
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++position.column;
    }
  }
  return position;
}

}  // namespace

toml::table parse_toml(std::string_view text) {
  SyntaxCheck check(text);
  if (const auto fault = check.run()) {
    throw TomlSyntaxError(fault->description, position_of(text, fault->at));
  }
  if (check.escapes.empty()) return toml::parse(text);
  std::string escaped;
  escaped.reserve(text.size() + check.escapes.size() * 8);
  size_t copied = 0;
  for (const Escape& escape : check.escapes) {
    escaped.append(text.substr(copied, escape.at - copied));
    escaped.append(escape.text);
    copied = escape.at + escape.length;
  }
  escaped.append(text.substr(copied));
  return toml::parse(escaped);
}

}  // namespace orvane
