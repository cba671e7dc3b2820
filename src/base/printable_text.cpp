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

// Characters that show nothing themselves but change what the text around them looks like: the
// direction marks, embeddings, overrides and isolates (which can make a text read other than it is
// stored), and the zero-width space, word joiner, byte order mark and their like. The zero-width
// joiner and non-joiner stay: they shape emoji and Persian or Indic words in session titles and can
// neither reorder text nor stand alone as something to read.
bool is_invisible_format(char32_t c) {
  return c == 0x061C || c == 0x180E || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

constexpr char32_t kEscape = 0x1B;
constexpr char32_t kBell = 0x07;
constexpr char32_t kControlSequenceIntroducer = 0x9B;
constexpr char32_t kStringTerminator = 0x9C;

// The C1 characters (and the ESC letters that stand for them) that open a control string: device
// control, start of string, operating system command, privacy message, application program command.
bool opens_control_string(char32_t c) { return c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F; }
bool opens_control_string_after_escape(char32_t c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

// Where a terminal's escape sequence that starts at text[i] (an ESC or a C1 introducer) ends: the
// whole sequence is dropped, not only its ESC, or "[31m" would stay behind as text. A control
// sequence runs to its final byte; a control string to BEL or the string terminator (the rest of the
// text when it has none, as a terminal would show nothing of it either); any other escape to its
// final byte.
size_t end_of_escape_sequence(std::string_view text, size_t i) {
  size_t length = 1;
  const char32_t first = decode(text, i, length);
  size_t at = i + length;
  bool control_sequence = first == kControlSequenceIntroducer;
  bool control_string = opens_control_string(first);
  if (first == kEscape) {
    if (at >= text.size()) return at;
    const char32_t next = decode(text, at, length);
    if (next == '[') {
      control_sequence = true;
      at += length;
    } else if (opens_control_string_after_escape(next)) {
      control_string = true;
      at += length;
    } else if (next >= 0x20 && next <= 0x2F) {
      // Intermediate bytes, then one final byte.
      const auto byte_at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
      while (at < text.size() && byte_at(at) >= 0x20 && byte_at(at) <= 0x2F) ++at;
      if (at < text.size() && byte_at(at) >= 0x30 && byte_at(at) <= 0x7E) ++at;
      return at;
    } else if (next >= 0x30 && next <= 0x7E) {
      return at + length;
    } else {
      return at;  // a lone ESC
    }
  }
  if (control_sequence) {
    // Parameter and intermediate bytes, then the final byte; anything else ends a broken sequence.
    while (at < text.size()) {
      const unsigned char byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x40 && byte <= 0x7E) return at + 1;
      if (byte < 0x20 || byte > 0x3F) return at;
      ++at;
    }
    return at;
  }
  if (control_string) {
    while (at < text.size()) {
      const char32_t c = decode(text, at, length);
      if (c == kBell || c == kStringTerminator) return at + length;
      if (c == kEscape) {
        // ESC \ ends it; an ESC that starts anything else ends it too, and begins the next sequence.
        if (at + 1 < text.size() && text[at + 1] == '\\') return at + 2;
        return at;
      }
      at += length;
    }
    return at;
  }
  return at;
}

bool starts_escape_sequence(char32_t c) {
  return c == kEscape || c == kControlSequenceIntroducer || opens_control_string(c);
}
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
    if (starts_escape_sequence(c)) {
      i = end_of_escape_sequence(text, i);
      continue;
    }
    const bool drop = is_invisible_format(c) || (is_control(c) && !(line_breaks == LineBreaks::Keep && is_white_control(c)));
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
