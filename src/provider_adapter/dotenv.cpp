/*
 * Parses .env text into a map of variables and rewrites it by changing only the assignment lines
 * whose names appear in an update list. split_lines feeds both parse_dotenv and write_dotenv.
 * parse_line is shared by both, so the writer rejects exactly what the reader rejects. The writer
 * also reuses the offsets parse_line records (just after "=", the inline comment, the white space
 * before it) to keep a rewritten line's prefix and comment. encode_dotenv_value picks a bare or
 * JSON-quoted form so that whatever the writer emits parses back to the same value.
 */
#include "provider_adapter/dotenv.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "base/text_position.h"
#include "provider_adapter/adapter_files.h"

namespace orvane {
namespace {

// ASCII white space only; it decides the gap after "export ", the space that must precede an
// inline "#", and the gap kept before a comment.
bool is_dotenv_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_dotenv_space(text.front())) text.remove_prefix(1);
  return text;
}

// Lines split at "\n" with a trailing "\r" removed; a final line break does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Example: "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives "a", "" and "b"; empty text gives no
  // lines at all.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

// One assignment line, with the offsets (within the line) that a rewrite keeps.
struct Assignment {
  std::string name;
  std::string value;
  size_t after_equals = 0;     // just after "="
  size_t comment_lead = std::string_view::npos;  // white space before an inline comment
  size_t comment = std::string_view::npos;       // the "#" of an inline comment
};

// None for blank and comment lines.
std::optional<Assignment> parse_line(std::string_view line, size_t number) {
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  std::string_view rest = trimmed;
  // Only "export" followed by a single space is stripped; in "export\tX=1" the name becomes
  // "export\tX", which then fails the name check.
  if (rest.starts_with("export ")) rest = trim_start(rest.substr(7));
  const size_t equals = rest.find('=');
  if (equals == std::string_view::npos) throw message_error(fmt::format("Gemini .env 第 {} 行缺少 '='", number));
  const std::string_view name = trim_white_space(rest.substr(0, equals));
  const bool valid_name = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!valid_name) throw message_error(fmt::format("Gemini .env 第 {} 行变量名无效", number));

  Assignment assignment;
  assignment.name = std::string(name);
  // The offset is measured from the untrimmed line, so indentation and "export " stay in the
  // prefix a rewrite copies; in "  export A=1" it is 11.
  assignment.after_equals = static_cast<size_t>(rest.data() - line.data()) + equals + 1;
  const std::string_view raw = line.substr(assignment.after_equals);
  char quote = 0;
  size_t comment = raw.size();
  // Finds an inline comment: "#" counts only outside quotes and at the start of the value or after
  // white space, so "a#b" stays a value. Inside double quotes a backslash skips the next
  // character, so an escaped quote does not close it; single quotes have no escapes.
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quote == '"' && c == '\\') {
      ++i;
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && (i == 0 || is_dotenv_space(raw[i - 1]))) {
      comment = i;
      break;
    }
  }
  if (comment < raw.size()) {
    assignment.comment = assignment.after_equals + comment;
    // Walks back over the white space so a rewrite keeps the original gap; in "A=1   # note"
    // comment_lead points at the first of the three spaces.
    size_t lead = comment;
    while (lead > 0 && is_dotenv_space(raw[lead - 1])) --lead;
    assignment.comment_lead = assignment.after_equals + lead;
  }
  const std::string_view value = trim_white_space(raw.substr(0, comment));
  // Double-quoted values go through the JSON parser so escapes decode. Single-quoted values are
  // taken literally without their quotes. Anything else is the trimmed raw text, so an unmatched
  // quote stays in the value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    try {
      // Starts and ends with a quote: when it parses at all, it is one string.
      assignment.value = parse_json(value).get<std::string>();
    } catch (const JsonParseError& error) {
      // The parser's byte position is taken as 1-based (clamped to at least 1) and shifted to an
      // offset in the whole line, so the column counts from the line start, name included.
      const size_t byte = std::max<size_t>(error.byte(), 1);
      const size_t column = text_position(line, static_cast<size_t>(value.data() - line.data()) + byte - 1).column;
      throw AppError::json(fmt::format("invalid string literal at line {} column {}", number, column));
    }
  } else if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    assignment.value = std::string(value.substr(1, value.size() - 2));
  } else {
    assignment.value = std::string(value);
  }
  return assignment;
}

}  // namespace

std::map<std::string, std::string> parse_dotenv(std::string_view text) {
  std::map<std::string, std::string> variables;
  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Map assignment lets a later line for the same name replace the earlier one; error line
    // numbers are 1-based.
    if (auto assignment = parse_line(lines[i], i + 1)) variables[assignment->name] = std::move(assignment->value);
  }
  return variables;
}

namespace {

// Bare when safe, else a JSON string literal in double quotes.
std::string encode_dotenv_value(std::string_view value) {
  // The reader trims Unicode white space around a bare value (U+00A0, U+3000, "\v", ...), so such a
  // value is quoted too: whatever is written must read back unchanged.
  const bool bare = !value.empty() &&
                    value.find_first_of(std::string_view(" \t\n\f\r\"#'\\", 9)) == std::string_view::npos &&
                    trim_white_space(value).size() == value.size();
  // Example: "sk-1" is written bare, while "a b" or an empty value is written as a double-quoted
  // JSON string; the strict handler makes dump throw on invalid UTF-8 instead of replacing bytes.
  if (bare) return std::string(value);
  return Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::strict);
}

}  // namespace

std::string write_dotenv(std::string_view text, const std::vector<DotenvUpdate>& updates) {
  // CRLF is used for every join if the input contains it anywhere, else LF, so a mixed file comes
  // out uniform.
  const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  auto find_update = [&](const std::string& name) -> const DotenvUpdate* {
    for (const auto& update : updates) {
      if (update.name == name) return &update;
    }
    return nullptr;
  };
  // Names already met on updated lines; only the first line for a name gets the new value, and
  // later duplicates are dropped so the rewritten value is the one that takes effect.
  std::vector<std::string> seen;
  std::vector<std::string> out;
  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto assignment = parse_line(line, i + 1);
    const DotenvUpdate* update = assignment ? find_update(assignment->name) : nullptr;
    if (!update) {
      out.emplace_back(line);
      continue;
    }
    const bool first = std::find(seen.begin(), seen.end(), update->name) == seen.end();
    seen.push_back(update->name);
    // A removal or a repeated name drops the line but keeps a lone inline comment, so "A=1 # keep"
    // becomes "# keep".
    if (first && update->value) {
      std::string rewritten(line.substr(0, assignment->after_equals));
      rewritten += encode_dotenv_value(*update->value);
      if (assignment->comment_lead != std::string_view::npos) {
        // A comment right after "=" has no space before it; glued to a value it would become part of it.
        if (assignment->comment_lead == assignment->comment) rewritten += ' ';
        rewritten += line.substr(assignment->comment_lead);
      }
      out.push_back(std::move(rewritten));
    } else if (assignment->comment != std::string_view::npos) {
      out.emplace_back(line.substr(assignment->comment));
    }
  }
  // Names that never appeared are appended in update order; removing an absent name does nothing.
  for (const auto& update : updates) {
    if (!update.value || std::find(seen.begin(), seen.end(), update.name) != seen.end()) continue;
    out.push_back(update.name + "=" + encode_dotenv_value(*update.value));
  }
  std::string result;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += newline;
    result += out[i];
  }
  // A final line break is kept only if the input had one, or added when empty input gains lines;
  // removing every line of "A=1\n" leaves a single line break.
  if (text.ends_with('\n') || (text.empty() && !out.empty())) result += newline;
  return result;
}

}  // namespace orvane
