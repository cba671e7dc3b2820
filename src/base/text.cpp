/*
 * Handles UTF-8 in two ways. The trimming helpers decode loosely: any well-shaped lead byte with
 * its continuation bytes is a character, and any other byte is one character that is not space.
 * utf8_fault and utf8_lossy share valid_sequence, which accepts only well-formed UTF-8 and reports
 * how many bytes make up the first bad piece.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace orvane {

namespace {

// The Unicode White_Space code points as ranges and single values; U+200B, just past the 0x200A
// range, is not among them.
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
  // The lead byte's top bits give the count of continuation bytes: 110xxxxx one, 1110xxxx two,
  // 11110xxx three. A stray continuation byte, or 0xF8 and above, is U+FFFD.
  if ((lead >> 5) == 0x6) {
    extra = 1;
  } else if ((lead >> 4) == 0xE) {
    extra = 2;
  } else if ((lead >> 3) == 0x1E) {
    extra = 3;
  } else {
    return 0xFFFD;
  }
  // The last continuation byte would sit at pos + extra, so a sequence cut off by the end of the
  // text is U+FFFD with length 1.
  if (pos + extra >= s.size()) return 0xFFFD;
  // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three continuation bytes.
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
  // Steps back over at most three continuation bytes, so a long run of them is not followed to the
  // start of the text.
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
    // Stops at a piece that does not decode to exactly the bytes up to `end`. For example, in
    // "a\xA0" the step back lands on 'a', which is one byte long, so the trim stops there.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

size_t char_count(std::string_view utf8) {
  size_t count = 0;
  for (char byte : utf8) {
    // Counts every byte that is not 10xxxxxx. Each well-formed character counts once, other lead
    // bytes once each, and stray continuation bytes not at all.
    if ((static_cast<uint8_t>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

namespace {
// Length of the valid sequence starting at `i`, or 0 with `error_len` set (0 means truncated input).
size_t valid_sequence(std::string_view s, size_t i, size_t& error_len) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t width;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0, 0xC1 and 0xF5 upward never start a valid sequence. For E0, ED, F0 and F4 only the second
  // byte's range narrows, which shuts out overlong forms, surrogates and values above U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    error_len = 1;
    return 0;
  }
  for (size_t k = 1; k < width; ++k) {
    if (i + k >= s.size()) {
      error_len = 0;
      return 0;
    }
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // error_len counts the bytes before the offending one: E2 82 41 gives 2, and the 41 is then
      // read again as the next piece.
      error_len = k;
      return 0;
    }
  }
  return width;
}
}  // namespace

std::optional<std::string> utf8_fault(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII, eight bytes at a time: configuration files are mostly ASCII.
    while (i + 8 <= bytes.size()) {
      // memcpy avoids an unaligned load. Any byte with its top bit set ends the fast path for the
      // byte-by-byte check below.
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t error_len = 0;
    const size_t n = valid_sequence(bytes, i, error_len);
    if (n == 0) {
      if (error_len == 0) return fmt::format("位置 {} 起的 UTF-8 字节序列不完整", i);
      return fmt::format("位置 {} 起的 {} 个字节不是有效的 UTF-8 序列", i, error_len);
    }
    i += n;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !utf8_fault(bytes); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  size_t run = 0;  // start of the valid text not yet copied
  while (i < bytes.size()) {
    size_t error_len = 0;
    const size_t n = valid_sequence(bytes, i, error_len);
    if (n > 0) {
      i += n;
    } else {
      out.append(bytes.substr(run, i - run));
      out += "\xEF\xBF\xBD";
      // A cut-off tail ends the loop as one U+FFFD: "a\xE2\x82" gives "a" followed by one U+FFFD.
      i += error_len == 0 ? bytes.size() - i : error_len;
      run = i;
    }
  }
  out.append(bytes.substr(run, i - run));
  return out;
}


}  // namespace orvane
