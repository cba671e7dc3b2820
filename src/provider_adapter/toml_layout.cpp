/*
 * Reads a TOML text once, from left to right, and records where each statement sits without
 * building any values. Reader::run goes line by line, skips blanks, comments and empty lines, and
 * turns each header or key/value line into a TomlStatement with byte offsets. Keys are decoded so
 * that paths compare by meaning. Values are only passed over, except inline tables, whose entries
 * are recorded recursively. Each header sets a shared section path that the key lines after it
 * point to, and any layout the reader cannot follow throws an AppError with the line and column
 * where reading stopped.
 */
#include "provider_adapter/toml_layout.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"
#include "base/text_position.h"

namespace orvane {

const TomlKeyPath& TomlStatement::section() const {
  // A function-local static, so key lines of the root table can return a reference without storing
  // a path of their own.
  static const TomlKeyPath kRoot;
  return section_path ? *section_path : kRoot;
}

TomlKeyPath TomlStatement::full_key() const {
  // Headers already name their full path; only key/value lines are relative to their section. For
  // the line a.b = 1 under [x.y], the result is x, y, a, b.
  if (kind != Kind::KeyValue) return key;
  TomlKeyPath path = section();
  path.insert(path.end(), key.begin(), key.end());
  return path;
}

// Compares whole parts, so [a] is a prefix of [a, b] but not of [ab]. An empty prefix matches
// every path.
bool toml_path_starts_with(const TomlKeyPath& path, const TomlKeyPath& prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Encodes one code point in one to four bytes. For example, 0xE9 is below 0x800, so it becomes the
// two bytes 0xC3 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  TomlLayout run() {
    TomlLayout layout;
    // The line ending style comes from the first line break only: if a carriage return precedes
    // it, the layout reports CRLF for the whole text.
    const size_t first_lf = text_.find('\n');
    if (first_lf != std::string_view::npos && first_lf > 0 && text_[first_lf - 1] == '\r') layout.newline = "\r\n";
    // A UTF-8 byte order mark is stepped over, so content_begin is 3 with one and 0 without.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    layout.content_begin = pos_;

    // Null until the first header; key lines read before it belong to the root table.
    std::shared_ptr<const TomlKeyPath> section;
    bool in_array = false;
    while (pos_ < text_.size()) {
      // Taken before leading blanks, so a statement's span covers its indentation and a splice
      // removes the whole line.
      const size_t line_begin = pos_;
      skip_blanks();
      if (at_end()) break;
      if (peek() == '#') {
        skip_comment();
        expect_line_end();
        continue;
      }
      if (at_newline()) {
        consume_newline();
        continue;
      }
      TomlStatement statement;
      statement.line_begin = line_begin;
      if (peek() == '[') {
        ++pos_;
        // A second '[' makes this an array-of-tables header, which must then close with ]].
        const bool array = !at_end() && peek() == '[';
        if (array) ++pos_;
        skip_blanks();
        statement.key = read_key();
        skip_blanks();
        expect(']');
        if (array) expect(']');
        statement.kind = array ? TomlStatement::Kind::ArrayTable : TomlStatement::Kind::Table;
        // Each header makes a new path object; the key lines up to the next header all share this
        // one.
        section = std::make_shared<const TomlKeyPath>(statement.key);
        in_array = array;
      } else {
        statement.kind = TomlStatement::Kind::KeyValue;
        statement.section_path = section;
        statement.in_array_section = in_array;
        statement.key = read_key();
        skip_blanks();
        expect('=');
        skip_blanks();
        // The value span excludes blanks and any trailing comment, so replacing [value_begin,
        // value_end) keeps the comment.
        statement.value_begin = pos_;
        statement.table = skip_value();
        statement.value_end = pos_;
      }
      // A trailing comment belongs to the statement, and end lies after the line break. Removing
      // [line_begin, end) therefore drops the whole line; on a last line without a break, end is
      // the text size.
      skip_blanks();
      if (!at_end() && peek() == '#') skip_comment();
      expect_line_end();
      statement.end = pos_;
      layout.statements.push_back(std::move(statement));
    }
    return layout;
  }

 private:
  [[noreturn]] void fail(std::string_view kind) const {
    const auto position = text_position(text_, pos_);
    throw AppError::toml(fmt::format("TOML parse error at line {}, column {}: {}", position.line, position.column, kind));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Reading past the end yields '\0', which matches none of the tested characters, so lookahead
  // needs no bounds checks.
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // A lone '\r' is not a line break here.
  bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

  void consume_newline() { pos_ += peek() == '\r' ? 2 : 1; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  void skip_comment() {
    while (!at_end() && !at_newline()) ++pos_;
  }

  // Blanks, comments and line breaks (inside arrays and inline tables).
  void skip_space_and_comments() {
    for (;;) {
      skip_blanks();
      if (!at_end() && peek() == '#') {
        skip_comment();
      } else if (at_newline()) {
        consume_newline();
      } else {
        return;
      }
    }
  }

  void expect(char c) {
    if (at_end() || peek() != c) fail("unexpected character");
    ++pos_;
  }

  // The end of the text also ends a line, so a last statement without a trailing break is
  // accepted.
  void expect_line_end() {
    if (at_end()) return;
    if (!at_newline()) fail("expected the end of the line");
    consume_newline();
  }

  // Reads a . "b.c" . d as three parts. Blanks around each dot are allowed, and a dot inside
  // quotes stays within its part.
  TomlKeyPath read_key() {
    TomlKeyPath key;
    for (;;) {
      skip_blanks();
      key.push_back(read_simple_key());
      skip_blanks();
      if (at_end() || peek() != '.') return key;
      ++pos_;
    }
  }

  // A quoted part is decoded; a bare part is one or more of A-Z, a-z, 0-9, '_' and '-', taken as
  // written.
  std::string read_simple_key() {
    if (at_end()) fail("expected a key");
    if (peek() == '"') return read_basic_string();
    if (peek() == '\'') return read_literal_string();
    const size_t start = pos_;
    while (!at_end() && is_bare_key_char(peek())) ++pos_;
    if (pos_ == start) fail("expected a key");
    return std::string(text_.substr(start, pos_ - start));
  }

  uint32_t read_hex(size_t digits) {
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = peek();
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else fail("invalid escape sequence");
      value = value * 16 + d;
      ++pos_;
    }
    return value;
  }

  // A one-line basic string; returns its decoded text.
  std::string read_basic_string() {
    ++pos_;
    std::string out;
    for (;;) {
      if (at_end() || at_newline() || peek() == '\n') fail("unterminated string");
      const char c = peek();
      ++pos_;
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = peek();
      ++pos_;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'e': out.push_back('\x1b'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': append_utf8(out, read_hex(2)); break;
        case 'u': append_utf8(out, read_hex(4)); break;
        case 'U': append_utf8(out, read_hex(8)); break;
        default: fail("invalid escape sequence");
      }
    }
  }

  // A one-line basic string passed over: its escapes are checked as read_basic_string checks them,
  // nothing is decoded.
  void skip_basic_string() {
    ++pos_;
    for (;;) {
      if (at_end() || peek() == '\n' || at_newline()) fail("unterminated string");
      const char c = peek();
      ++pos_;
      if (c == '"') return;
      if (c != '\\') continue;
      const char e = peek();
      ++pos_;
      switch (e) {
        case 'b': case 't': case 'n': case 'f': case 'r': case 'e': case '"': case '\\': break;
        case 'x': read_hex(2); break;
        case 'u': read_hex(4); break;
        case 'U': read_hex(8); break;
        default: fail("invalid escape sequence");
      }
    }
  }

  void skip_literal_string() {
    ++pos_;
    while (!at_end() && peek() != '\'' && peek() != '\n') ++pos_;
    if (at_end() || peek() != '\'') fail("unterminated string");
    ++pos_;
  }

  // Literal strings have no escapes, so the part is the bytes between the quotes as they stand.
  std::string read_literal_string() {
    ++pos_;
    const size_t start = pos_;
    while (!at_end() && peek() != '\'' && peek() != '\n') ++pos_;
    if (at_end() || peek() != '\'') fail("unterminated string");
    std::string out(text_.substr(start, pos_ - start));
    ++pos_;
    return out;
  }

  // """ or ''' strings: the closing run may carry up to two quotes of the content.
  void skip_multiline_string(char quote) {
    pos_ += 3;
    for (;;) {
      if (at_end()) fail("unterminated string");
      const char c = peek();
      // In a basic multi-line string the escaped character is skipped with its backslash, so \"
      // cannot start the closing run.
      if (c == '\\' && quote == '"') {
        pos_ += 2;
        continue;
      }
      if (c == quote && peek(1) == quote && peek(2) == quote) {
        size_t run = 0;
        // Takes up to five quotes: three close the string and up to two belong to its content. For
        // example, """a""""" ends after all five.
        while (peek() == quote && run < 5) {
          ++pos_;
          ++run;
        }
        return;
      }
      ++pos_;
    }
  }

  void skip_scalar() {
    const size_t start = pos_;
    // Scalars end at blanks, line breaks, commas, closing brackets or a comment, so one reader
    // serves key lines, arrays and inline tables.
    auto stop = [&](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}' || c == '#';
    };
    while (!at_end() && !stop(peek())) ++pos_;
    // A date and a time may be separated by one space: 1979-05-27 07:32:00Z.
    const std::string_view token = text_.substr(start, pos_ - start);
    // Only a ten-character token shaped like a date, followed by one space and two digits and a
    // colon, takes the space with it.
    if (token.size() == 10 && token[4] == '-' && token[7] == '-' && peek() == ' ' && is_ascii_digit(peek(1)) &&
        is_ascii_digit(peek(2)) && peek(3) == ':') {
      ++pos_;
      while (!at_end() && !stop(peek())) ++pos_;
    }
    // An empty token, such as '=' directly followed by a line break, means a value is missing.
    if (pos_ == start) fail("expected a value");
  }

  // Arrays may span lines and hold comments. A trailing comma before ']' is accepted, because ']'
  // is checked before each element.
  void skip_array() {
    ++pos_;
    for (;;) {
      skip_space_and_comments();
      if (at_end()) fail("unterminated array");
      if (peek() == ']') {
        ++pos_;
        return;
      }
      skip_value();
      skip_space_and_comments();
      if (!at_end() && peek() == ',') {
        ++pos_;
        continue;
      }
      expect(']');
      return;
    }
  }

  // Records the offsets of both braces and each entry's key and value span. Nested inline tables
  // are recorded through skip_value, so paths into them can be found later.
  std::shared_ptr<TomlInlineTable> read_inline_table() {
    auto table = std::make_shared<TomlInlineTable>();
    table->open = pos_;
    ++pos_;
    for (;;) {
      skip_space_and_comments();
      if (at_end()) fail("unterminated inline table");
      // Checking '}' before each entry accepts an empty table and a trailing comma alike.
      if (peek() == '}') break;
      TomlInlineEntry entry;
      entry.begin = pos_;
      entry.key = read_key();
      skip_blanks();
      expect('=');
      skip_blanks();
      entry.value_begin = pos_;
      entry.table = skip_value();
      entry.value_end = pos_;
      table->entries.push_back(std::move(entry));
      skip_space_and_comments();
      if (!at_end() && peek() == ',') {
        ++pos_;
        continue;
      }
      if (at_end() || peek() != '}') fail("unexpected character");
      break;
    }
    table->close = pos_;
    ++pos_;
    return table;
  }

  // Skips one value; returns its layout when it is an inline table.
  std::shared_ptr<TomlInlineTable> skip_value() {
    if (at_end()) fail("expected a value");
    const char c = peek();
    if (c == '{') return read_inline_table();
    if (c == '[') {
      skip_array();
    } else if (c == '"' || c == '\'') {
      // Three equal quotes start a multi-line string, while "" followed by anything else is an
      // empty one-line string.
      if (peek(1) == c && peek(2) == c) {
        skip_multiline_string(c);
      } else if (c == '"') {
        skip_basic_string();
      } else {
        skip_literal_string();
      }
    } else {
      skip_scalar();
    }
    return nullptr;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// Each call builds a fresh Reader, so no position or section carries over between texts.
TomlLayout locate_toml_statements(std::string_view text) { return Reader(text).run(); }

}  // namespace orvane
