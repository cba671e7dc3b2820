#include "base/json_error_text.h"

#include <fmt/format.h>

#include "base/text_position.h"

namespace orvane {

std::string json_syntax_error_text(std::string_view text, const nlohmann::json::parse_error& error) {
  return json_syntax_error_text(text, error.byte);
}

std::string json_syntax_error_text(std::string_view text, size_t byte) {
  const size_t offset = byte > 0 ? byte - 1 : 0;
  const auto position = text_position(text, offset);
  const bool at_end = offset >= text.size();
  return json_syntax_error_text(position, at_end);
}

std::string json_syntax_error_text(TextPosition position, bool at_end) {
  return fmt::format("{} at line {} column {}", at_end ? "EOF while parsing a value" : "invalid JSON", position.line,
                     position.column);
}

std::string json_shape_error_text(std::string_view message) {
  // These carry only names and counts given by the reader's caller.
  if (message.starts_with("missing field `") || message.starts_with("invalid length ")) return std::string(message);
  for (const std::string_view kind : {"invalid type", "invalid value", "unknown variant"}) {
    if (!message.starts_with(kind)) continue;
    // The expectation is the reader's own text and comes last; the quoted value sits before it.
    const size_t expected = message.rfind(", expected ");
    return std::string(kind) + (expected == std::string_view::npos ? "" : std::string(message.substr(expected)));
  }
  return "invalid data";
}

}  // namespace orvane
