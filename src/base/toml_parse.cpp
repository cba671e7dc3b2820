#include "base/toml_parse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane {
namespace {

bool is_beyond_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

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

// The well-formed UTF-8 character at `at` as a \u or \U escape with its length; nullopt when the bytes
// are not well-formed (toml++ refuses those itself, before it looks at the character).
std::optional<Escape> escape_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size() || !is_valid_utf8(text.substr(at, length))) return std::nullopt;
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  std::string escaped = code > 0xFFFF ? fmt::format("\\U{:08X}", static_cast<uint32_t>(code))
                                      : fmt::format("\\u{:04X}", static_cast<uint32_t>(code));
  return Escape{at, length, std::move(escaped)};
}

// Walks the text as a TOML lexer does, far enough to tell strings and comments from the rest.
class Precheck {
 public:
  explicit Precheck(std::string_view text) : text_(text) {}

  std::optional<Fault> run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // a byte order mark, skipped by both readers
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '#') {
        skip_to_line_end();
      } else if (c == '"' || c == '\'') {
        const bool multi_line = text_.compare(at_, 3, c == '"' ? R"(""")" : "'''") == 0;
        at_ += multi_line ? 3 : 1;
        if (auto fault = c == '"' ? basic_string(multi_line) : literal_string(multi_line)) return fault;
      } else if (is_beyond_ascii(c)) {
        return Fault{at_, "bare keys may only contain ASCII letters, digits, '-' and '_'; non-ASCII characters "
                          "are allowed only in strings and comments"};
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

  std::vector<Escape> escapes;

 private:
  void skip_to_line_end() {
    const size_t end = text_.find('\n', at_);
    at_ = end == std::string_view::npos ? text_.size() : end;
  }

  // At a quote inside a multi-line string: true (and past it) when the run of quotes closes the
  // string. A run of three to five closes it, the extra ones belonging to the content.
  bool closes_multi_line(char quote) {
    size_t run = 0;
    while (at_ + run < text_.size() && text_[at_ + run] == quote && run < 5) ++run;
    at_ += run;
    return run >= 3;
  }

  std::optional<Fault> basic_string(bool multi_line) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!multi_line) {
          ++at_;
          return std::nullopt;
        }
        if (closes_multi_line('"')) return std::nullopt;
      } else if (c == '\\') {
        if (at_ + 1 < text_.size() && is_beyond_ascii(text_[at_ + 1])) {
          return Fault{at_ + 1, "unknown escape sequence"};
        }
        if (multi_line && line_ending_backslash()) continue;
        at_ += 2;
      } else if (c == '\n' && !multi_line) {
        return std::nullopt;  // toml++ refuses the unterminated string here
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

  // At a backslash in a multi-line basic string: when it ends its line, skips it with the white space
  // and line breaks after it, and notes a character beyond ASCII that comes next.
  bool line_ending_backslash() {
    size_t next = at_ + 1;
    while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t')) ++next;
    if (next >= text_.size() || (text_[next] != '\n' && text_[next] != '\r')) return false;
    while (next < text_.size() && (text_[next] == ' ' || text_[next] == '\t' || text_[next] == '\n' ||
                                   text_[next] == '\r')) {
      ++next;
    }
    at_ = next;
    if (at_ < text_.size() && is_beyond_ascii(text_[at_])) {
      if (auto escape = escape_at(text_, at_)) {
        at_ += escape->length;
        escapes.push_back(std::move(*escape));
      }
    }
    return true;
  }

  std::optional<Fault> literal_string(bool multi_line) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\'') {
        if (!multi_line) {
          ++at_;
          return std::nullopt;
        }
        if (closes_multi_line('\'')) return std::nullopt;
      } else if (c == '\n' && !multi_line) {
        return std::nullopt;
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  size_t at_ = 0;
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
  Precheck check(text);
  if (const auto fault = check.run()) {
    throw toml::parse_error(fault->description, position_of(text, fault->at));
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
