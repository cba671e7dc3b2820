#pragma once
// A text written as a JSON string literal with the same bytes as the JSON library's compact output:
// only the quote, the backslash and control characters are escaped, everything else (UTF-8 included)
// is copied. Long texts with nothing to escape are copied in runs rather than one character at a time.
#include <string>
#include <string_view>

namespace orvane {

// Appends the literal, quotes included. The text must be valid UTF-8 (not checked here).
void append_json_string(std::string& out, std::string_view text);

}  // namespace orvane
