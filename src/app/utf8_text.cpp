/*
 * Copies the input through where it is well-formed UTF-8 and writes the replacement sequence for
 * each ill-formed part, scanning from one lead byte at a time.
 */
#include "app/utf8_text.h"

namespace orvane {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    // Narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and code points
    // past the Unicode maximum (F4).
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Lead bytes 80 to C1 and F5 to FF leave length 0, so good is 0 and exactly one byte is
    // replaced.
    size_t good = length == 0 ? 0 : 1;  // bytes of a well-formed prefix seen so far
    while (good > 0 && good < length && i + good < n) {
      const auto c = static_cast<unsigned char>(bytes[i + good]);
      const bool fits = good == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      // Example: E2 82 41. E2 needs three bytes and 82 fits, but 41 does not, so good is 2. One
      // replacement covers E2 82, and 41 is then read again as ASCII.
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

}  // namespace orvane
