/*
 * Makes random version-4 UUIDs from 16 operating-system random bytes, and turns the accepted
 * spellings of a UUID into the hyphenated lower-case form.
 */
#include "base/uuid.h"

#include "base/os_random.h"

namespace orvane {

std::string new_uuid_v4() {
  std::string bytes = os_random_bytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::optional<std::string> parse_uuid(std::string_view s) {
  // 45 is the 9 prefix characters plus 36; the prefix must be all lower or all upper case, and a
  // braced form after it is not accepted.
  if (s.size() == 45 && (s.starts_with("urn:uuid:") || s.starts_with("URN:UUID:"))) s.remove_prefix(9);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  const bool dashed = s.size() == 36;
  if (!dashed && s.size() != 32) return std::nullopt;
  // Built in place: this runs for every row of a thread index and every stored session.
  std::string text(36, '-');
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return std::nullopt;
      continue;
    }
    // out steps over the dash slots already in text, so 32-digit input gets its dashes: after 8
    // digits out moves from 8 to 9.
    if (out == 8 || out == 13 || out == 18 || out == 23) ++out;
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      text[out++] = c;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Setting bit 0x20 turns A to F into a to f.
      text[out++] = static_cast<char>(c | 0x20);
    } else {
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace orvane
