/*
 * UTF-8 helpers built on one decoder, sequence_length, which accepts only shortest-form scalar
 * values. Trimming and repair both step through text with it. first_characters only skips
 * continuation bytes and relies on its input being valid.
 */
#include "app/text.h"

namespace orvane {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is malformed.
size_t sequence_length(std::string_view s, size_t i, char32_t* out = nullptr) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  char32_t min;
  if (b < 0x80) {
    if (out) *out = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes below 0x800), values past U+10FFFF and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (out) *out = cp;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    char32_t cp = 0;
    size_t len = sequence_length(text, start, &cp);
    if (len == 0 || !is_white_space(cp)) break;
    start += len;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp = 0;
    size_t len = sequence_length(text, begin, &cp);
    // The decoded length must reach exactly to `end`; otherwise the trailing bytes are malformed
    // and trimming stops there.
    if (len != end - begin || !is_white_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // One byte is skipped after each bad sequence, so a truncated E2 82 at the end gives two
      // U+FFFD.
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string_view first_characters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace orvane
