#include "base/uuid.h"

#include <algorithm>
#include <cctype>

#include "base/os_random.h"

namespace orvane {

std::string new_uuid_v4() {
  std::string bytes = os_random_bytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::optional<std::string> parse_uuid(std::string_view s) {
  if (s.size() == 45 && (s.starts_with("urn:uuid:") || s.starts_with("URN:UUID:"))) s.remove_prefix(9);
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string digits;
  if (s.size() == 32) {
    digits = s;
  } else if (s.size() == 36) {
    for (size_t i = 0; i < s.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? s[i] != '-' : false) return std::nullopt;
      if (!dash) digits += s[i];
    }
  } else {
    return std::nullopt;
  }
  if (!std::all_of(digits.begin(), digits.end(), hex)) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
  }
  return text;
}

}  // namespace orvane
