#pragma once
// Small text helpers on UTF-8 strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Removes Unicode white space (ASCII space, tabs, line breaks, U+3000 and the others) at both ends.
std::string_view trim_whitespace(std::string_view text);
// Replaces every malformed UTF-8 sequence with U+FFFD, as a lenient text decoder does.
std::string to_valid_utf8(std::string_view bytes);
// The first `count` characters (code points, never a part of one) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, size_t count);

}  // namespace orvane
