#pragma once
// Error texts for JSON that may hold secrets (API keys in settings files, decrypted backups): they
// name the kind of fault and where it is, never a piece of the text itself. The parser's and the
// readers' own messages quote what they read, so they must not reach the user for such JSON.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/text_position.h"

namespace orvane {

// "invalid JSON at line L column C", or "EOF while parsing a value at line L column C" when the text
// ended early. `text` is the text the parser was given.
std::string json_syntax_error_text(std::string_view text, const nlohmann::json::parse_error& error);
// The same text for JSON that was parsed as a stream: the place of the fault, counted by the caller.
std::string json_syntax_error_text(TextPosition position, bool at_end);
// The same for the parser's 1-based byte count at the fault.
std::string json_syntax_error_text(std::string_view text, size_t byte);

// A reader's message (JsonReadError) with every quoted value left out: "invalid type, expected u32",
// "unknown variant, expected one of ...". Field names and counts come from this program and stay.
std::string json_shape_error_text(std::string_view message);

}  // namespace orvane
