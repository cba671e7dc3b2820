/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding one character at a time,
 * forwards from the start and backwards from the end; it also counts characters and lower-cases
 * ASCII letters. Malformed bytes decode to U+FFFD one byte at a time, so they stop the trimming
 * rather than being skipped.
 */
#include "base/unicode_text.h"

#include <cstdint>

namespace orvane {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character starting at `pos`; malformed bytes count as one character each, never white space.
char32_t decode_at(std::string_view s, size_t pos, size_t& length) {
  const auto lead = static_cast<uint8_t>(s[pos]);
  length = 1;
  size_t extra = 0;
  if (lead < 0x80) return lead;
  // The lead byte's high bits give the count of continuation bytes: 110xxxxx one, 1110xxxx two,
  // 11110xxx three. A stray continuation byte, or 0xF8 and above, is malformed.
  if ((lead >> 5) == 0x6) {
    extra = 1;
  } else if ((lead >> 4) == 0xE) {
    extra = 2;
  } else if ((lead >> 3) == 0x1E) {
    extra = 3;
  } else {
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text is malformed, and length stays 1.
  if (pos + extra >= s.size()) return 0xFFFD;
  char32_t c = lead & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) {
    const auto byte = static_cast<uint8_t>(s[pos + i]);
    if ((byte & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte & 0x3F);
  }
  length = extra + 1;
  return c;
}

// Start of the character that ends just before `end`.
size_t char_start_before(std::string_view s, size_t end) {
  // Steps back over at most three continuation bytes; the caller then checks that the decoded
  // character really ends at `end`.
  size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<uint8_t>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 1;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t start = char_start_before(text, end);
    size_t length = 1;
    const char32_t c = decode_at(text, start, length);
    // When the bytes before `end` are not one whole character, for example a lone continuation
    // byte, trimming stops there.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t char_count(std::string_view utf8) {
  size_t count = 0;
  for (char byte : utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so "é" (C3 A9) counts as 1 and
    // each malformed lead byte counts as 1.
    if ((static_cast<uint8_t>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; the bytes of multi-byte UTF-8 characters are all 0x80 or above and pass
    // through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace orvane
