#include "base/printable_text.h"

#include <algorithm>

#include "base/text.h"

namespace orvane {

namespace {

// The code point of the character starting at text[i] of valid UTF-8, and its length.
char32_t decode(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  }
  if (lead < 0xF0) {
    length = 3;
    return ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  }
  length = 4;
  return ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// The control characters that are Unicode white space: tab, line feed, vertical tab, form feed,
// carriage return and next line U+0085.
bool is_white_control(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85; }

}  // namespace

std::string printable_prefix(std::string_view utf8, size_t limit, LineBreaks line_breaks) {
  // Runs for every stored Codex session's title and folder: valid text is read where it lies.
  std::string repaired;
  if (!is_valid_utf8(utf8)) repaired = utf8_lossy(utf8);
  const std::string_view text = repaired.empty() ? utf8 : std::string_view(repaired);
  std::string kept;
  kept.reserve(std::min(text.size(), limit * 4));
  size_t taken = 0;
  for (size_t i = 0; i < text.size() && taken < limit;) {
    size_t length = 1;
    const char32_t c = decode(text, i, length);
    const bool drop = is_control(c) && !(line_breaks == LineBreaks::Keep && is_white_control(c));
    if (!drop) {
      kept.append(text, i, length);
      ++taken;
    }
    i += length;
  }
  const std::string_view trimmed = trim_white_space(kept);
  if (trimmed.size() == kept.size()) return kept;
  return std::string(trimmed);
}

}  // namespace orvane
