/*
 * Checks and repairs UTF-8 by the standard's rules. valid_sequence measures one sequence at an
 * index, utf8_fault stops at the first bad one and describes it, and utf8_lossy copies good
 * sequences and puts U+FFFD in place of each bad one.
 */
#include "base/utf8_text.h"

#include <fmt/format.h>

namespace orvane {

namespace {
// Length of the valid sequence starting at `i`, or 0 with `error_len` set (0 means truncated input).
size_t valid_sequence(std::string_view s, size_t i, size_t& error_len) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t width;
  unsigned char lo = 0x80, hi = 0xBF;
  // A continuation byte (80 to BF) in lead position, or C0, C1 or F5 to FF, starts no sequence and
  // falls to the else branch as a 1-byte fault.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3;
    // Narrowing the second byte's range rules out overlong forms after E0 and surrogates after ED;
    // F0 and F4 get the same for overlongs and for code points above U+10FFFF.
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
      // error_len counts the bytes accepted before the bad one, so E2 28 gives 1.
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
    // Fast path over ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t error_len = 0;
    const size_t n = valid_sequence(bytes, i, error_len);
    if (n == 0) {
      if (error_len == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error_len, i);
    }
    i += n;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t error_len = 0;
    const size_t n = valid_sequence(bytes, i, error_len);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // A truncated sequence gives one replacement and ends the loop by skipping to the end of the
      // input.
      i += error_len == 0 ? bytes.size() - i : error_len;
    }
  }
  return out;
}

}  // namespace orvane
