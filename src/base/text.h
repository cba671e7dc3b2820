#pragma once
// The text helpers every module shares: UTF-8 validation and repair for bytes from other programs'
// files, trimming Unicode white space, counting characters (Unicode scalar values, not bytes),
// ASCII-only lower-casing and comparison for protocol names, identifiers and file extensions, ASCII
// hexadecimal digits, and joining texts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// nullopt when valid; otherwise a description of the first fault, by its byte index, in the user's
// words ("位置 5 起的 1 个字节不是有效的 UTF-8 序列", "位置 7 起的 UTF-8 字节序列不完整").
// Overlong forms, surrogates and code points above U+10FFFF are faults.
std::optional<std::string> utf8_fault(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space characters (ASCII spaces, tabs and line breaks, NBSP, ideographic
// space, ...) at both ends.
std::string_view trim_white_space(std::string_view text);
// The text without the slashes it ends with ("https://a.example/v1//" gives "https://a.example/v1").
std::string_view without_trailing_slashes(std::string_view text);
// Nothing but Unicode white space.
bool is_blank(std::string_view text);
size_t char_count(std::string_view utf8);
// The items one after another, with the separator between each two ("a；b；c").
std::string join(const std::vector<std::string>& items, std::string_view separator);

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit of either case; the caller has checked that `c` is one.
constexpr int hex_digit_value(char c) { return is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10; }
// Equal when lower-cased as above.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace orvane
