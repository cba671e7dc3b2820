#pragma once
// Small text helpers over UTF-8: trimming Unicode white space, counting characters (Unicode scalar
// values, not bytes) and ASCII-only lower-casing.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Removes Unicode White_Space characters (ASCII spaces, tabs and line breaks, NBSP, ideographic
// space, ...) at both ends.
std::string_view trim_white_space(std::string_view text);
size_t char_count(std::string_view utf8);
std::string ascii_lower(std::string_view text);

}  // namespace orvane
