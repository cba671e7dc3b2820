/*
 * Parses URL strings into Url values with the WHATWG URL Standard's state machine, and serialises,
 * edits and compares them. Url::parse hands the input to UrlParser, which first strips control
 * characters and spaces from its ends and removes every tab and line break. UrlParser then walks
 * the input one code point at a time and writes scheme, credentials, host, port, path segments,
 * query and fragment straight into the Url, copying parts from an optional base URL when the input
 * is relative. Hosts go through parse_host, which yields a bracketed IPv6 literal, a dotted IPv4
 * address, an ASCII domain with non-ASCII labels punycode-encoded, or an opaque percent-encoded
 * host. The setters rerun the path states or re-encode the query and fragment with the same
 * percent-encode sets, so edited values keep the parser's form.
 */
#include "base/url.h"

#include <array>
#include <cstring>

#include "base/text.h"

namespace orvane {
namespace {

// Returned for a position before the start or past the end, so the end of input can be a step of
// its own.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// For these schemes the parser treats a backslash like a slash in the authority and path, and uses
// the domain and IPv4 host parsers.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Percent-encode sets, from the narrowest to the widest.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Each set adds to the ones it builds on. C0 controls and every byte from 0x7F up are encoded in
// every set, so the UTF-8 bytes of "é" (C3 A9) always become "%C3%A9".
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Writes the byte as %XX in upper-case hex when it is in the set, and as it is otherwise; '%' is
// in none of the sets, so existing escapes pass through unchanged.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

// Decodes only a '%' followed by two hex digits: "%41" becomes "A", while "%4" and "%zz" stay as
// they are.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Dot segments may also be spelled with "%2e", so ".%2e" and "%2e%2e" count as "..".
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}
// Takes either "C:" or "C|"; the normalised form below accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// A drive letter counts at the start only when the string ends there or a path, query or fragment
// delimiter follows: "C:/x" counts, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// --- hosts ---

bool is_forbidden_host_code_point(unsigned char c) {
  // Characters an opaque host may never hold; domains add the other C0 controls, '%' and DEL.
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}
// Checked after percent-decoding, so a '%' still present came from text that was no valid escape,
// and it fails the host.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// UTF-8 to code points; nullopt for malformed input.
std::optional<std::u32string> decode_utf8(std::string_view in) {
  std::u32string out;
  for (size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    int extra;
    char32_t cp;
    if (b < 0x80) {
      extra = 0;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return std::nullopt;
    }
    // A sequence that runs past the end makes the whole input malformed, as a bad lead byte or
    // continuation byte does.
    if (i + static_cast<size_t>(extra) >= in.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      auto nb = static_cast<unsigned char>(in[i + k]);
      if ((nb & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (nb & 0x3F);
    }
    out += cp;
    i += extra + 1;
  }
  return out;
}

namespace punycode {

// RFC 3492 parameters for IDNA.
constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;

// RFC 3492 bias adaptation after a code point is coded, shared by encoding and decoding.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  // The first delta of a label is divided by damp (700), later ones by 2; the delta is then scaled
  // by the number of code points coded so far.
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  // Each division by 35 while delta exceeds 455 adds 36 to the bias, and the remainder adds a
  // fraction of at most 36.
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

}  // namespace punycode

// RFC 3492 encoding of one label that holds non-ASCII code points.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  using namespace punycode;
  // Digit values 0 to 25 are 'a' to 'z', and 26 to 35 are '0' to '9'.
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  // Basic code points are copied first, in order, followed by '-' when there were any: "bücher"
  // encodes as "bcher-kva".
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  uint32_t handled = static_cast<uint32_t>(out.size());
  uint32_t basic = handled;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    // Finds m, the smallest code point not yet handled; delta then moves past every
    // position-and-code-point pair below it.
    uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Refuses before delta would overflow; a label that overflows has no encoding, and the domain
    // fails.
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      // Each code point below n shifts this round's position by one; delta wrapping to 0 means
      // overflow.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        uint32_t q = delta;
        // Writes delta as a variable-length base-36 integer whose digit thresholds t follow the
        // bias; a digit below t ends it.
        for (uint32_t k = base;; k += base) {
          uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (base - t));
          q = (q - t) / (base - t);
        }
        out += digit(q);
        // The bias adapts after each coded code point, and only the label's first adaptation is
        // damped.
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// Splits on every dot and keeps empty labels: "a..b." gives "a", "", "b" and "".
std::vector<std::string_view> split_labels(std::string_view in) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t dot; (dot = in.find('.', start)) != std::string_view::npos; start = dot + 1) {
    labels.push_back(in.substr(start, dot - start));
  }
  labels.push_back(in.substr(start));
  return labels;
}

// RFC 3492 decoding of the part of a label after "xn--"; nullopt when it is no valid punycode.
std::optional<std::u32string> punycode_decode(std::string_view input) {
  using namespace punycode;
  std::u32string out;
  // The last '-' separates the basic code points, which are copied as they are; with no '-', all
  // of the input is encoded digits.
  size_t delimiter = input.rfind('-');
  size_t start = 0;
  if (delimiter != std::string_view::npos) {
    for (size_t i = 0; i < delimiter; ++i) {
      if (static_cast<unsigned char>(input[i]) >= 0x80) return std::nullopt;
      out += static_cast<char32_t>(input[i]);
    }
    start = delimiter + 1;
  }
  uint32_t n = 0x80, i = 0, bias = 72;
  for (size_t p = start; p < input.size();) {
    uint32_t old_i = i, w = 1;
    // Reads one variable-length integer by adding digit times weight to i. An input ending inside
    // it, a character that is not alphanumeric, or an overflow refuses the label; letters in
    // either case give the same digit.
    for (uint32_t k = base;; k += base) {
      if (p >= input.size()) return std::nullopt;
      char c = input[p++];
      uint32_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0' + 26);
      } else {
        return std::nullopt;
      }
      if (digit > (UINT32_MAX - i) / w) return std::nullopt;
      i += digit * w;
      uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
      if (digit < t) break;
      if (w > UINT32_MAX / (base - t)) return std::nullopt;
      w *= base - t;
    }
    uint32_t points = static_cast<uint32_t>(out.size()) + 1;
    // i counts positions across all code points decoded so far: i / points advances n, and i %
    // points is where the new code point is inserted.
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > 0x10FFFF - n) return std::nullopt;
    n += i / points;
    i %= points;
    // A result that is no Unicode scalar value, meaning beyond U+10FFFF or a surrogate, refuses
    // the label.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// A label written as "xn--..." must decode to text without control characters.
bool valid_ace_labels(std::string_view domain) {
  // Only labels with the lower-case prefix are checked; domain_to_ascii has lower-cased its output
  // before calling here, so a label written "XN--" in the input is checked too.
  for (auto label : split_labels(domain)) {
    if (!label.starts_with("xn--")) continue;
    auto decoded = punycode_decode(label.substr(4));
    if (!decoded || decoded->empty()) return false;
    for (char32_t c : *decoded) {
      // C0 controls and DEL through the C1 controls (0x7F to 0x9F) refuse the domain, as does a
      // label that is not punycode or that decodes to nothing, such as "xn--".
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    }
  }
  return true;
}

// ASCII domains are only lower-cased; other domains are decoded, mapped, split at dots and encoded
// label by label, so "Bücher.DE" becomes "xn--bcher-kva.de". An empty result, as from an empty
// host, is refused.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  std::string out;
  if (ascii) {
    for (char c : domain) out += ascii_lower(c);
  } else {
    auto points = decode_utf8(domain);
    if (!points) return std::nullopt;
    std::u32string label;
    // Appends the buffered label and clears it; false refuses the whole domain.
    auto flush = [&]() -> bool {
      bool label_ascii = true;
      for (char32_t c : label) {
        if (c >= 0x80) label_ascii = false;
      }
      if (label_ascii) {
        for (char32_t c : label) out += ascii_lower(static_cast<char>(c));
      } else {
        // A label that claims to be punycode must be ASCII.
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
            label[3] == '-') {
          return false;
        }
        // Only ASCII letters are lower-cased before encoding; all other characters are encoded as
        // written.
        std::u32string lowered = label;
        for (char32_t& c : lowered) {
          if (c < 0x80) c = static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
        }
        auto encoded = punycode_encode(lowered);
        if (!encoded) return false;
        out += "xn--" + *encoded;
      }
      label.clear();
      return true;
    };
    for (char32_t c : *points) {
      // The mapping step, for the characters hosts are most often typed with: full-width forms
      // become ASCII and the ideographic full stops become ".".
      if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
      // Mapping runs before the dot test, so the full-width full stop U+FF0E, which the line above
      // turns into 0x2E, also splits labels.
      if (c == 0x3002 || c == 0xFF61) c = '.';
      if (c == '.') {
        if (!flush()) return std::nullopt;
        out += '.';
      } else {
        label += c;
      }
    }
    // The label after the last dot; a trailing dot leaves it empty, and an empty label adds
    // nothing.
    if (!flush()) return std::nullopt;
  }
  if (out.empty() || !valid_ace_labels(out)) return std::nullopt;
  return out;
}

// One part of an IPv4 address: decimal, 0x-hex or 0-octal. nullopt when it is no number.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // "0x" or "0X" reads hex and a leading '0' reads octal: "0x7f" is 127, "010" is 8, and "0x"
  // alone is 0. An empty part is no number.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_digit_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // Saturate: anything this large fails the range check anyway.
    value = value > (UINT64_MAX >> 5) ? (UINT64_MAX >> 5) : value * radix + d;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view in) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = in.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(in.substr(start));
      return parts;
    }
    parts.push_back(in.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain must be read as IPv4: after one trailing empty label is dropped, its
// last label is all digits or a number in some radix. "foo.123" qualifies, and then fails as an
// address.
bool ends_in_a_number(std::string_view in) {
  auto parts = split_dots(in);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) {
      if (!is_digit(c)) digits = false;
    }
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Reads one to four numbers; all but the last must be at most 255, and the last fills the
// remaining bytes. "127.1" reads as 127 and 1, the 1 going into the low three bytes, which gives
// 127.0.0.1.
std::optional<uint32_t> parse_ipv4(std::string_view in) {
  auto parts = split_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number may use the bytes the others leave: below 2^8 with four numbers, and below
  // 2^32 with one.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string serialize_ipv4(uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i > 0) out += '.';
  }
  return out;
}

// Reads up to eight pieces of at most four hex digits each, with one "::" marking where zero
// pieces go and an optional dotted IPv4 tail.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" stands for at least one zero piece, so the piece index moves past one, and compress
    // records the first piece written after it.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && at(p) != kEof && is_hex(at(p))) {
      value = value * 16 + hex_digit_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    // Digits followed by '.' were the start of an IPv4 tail, so the reader steps back over them
    // and rereads them as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      // The four numbers fill two pieces, so the tail must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // No leading zeros: "01" is refused, while "0" alone is accepted.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A ':' must be followed by another piece or by a second ':', so "1::2:" is refused.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after "::" to the end and leaves zeros between: "1::2" writes 1 at
  // piece 0 and 2 at piece 2, and the swap gives 1,0,0,0,0,0,0,2. Without "::", all eight pieces
  // must be present.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes lower-case hex without leading zeros inside brackets: 1,0,0,0,0,0,0,2 becomes "[1::2]"
// and the loopback address becomes "[::1]".
std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Only a strictly longer run replaces the best one, so of two equal runs the first wins;
    // because best_len starts at 1, a single zero piece is written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  // After the "::", the zeros of the run are skipped up to the first non-zero piece.
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    std::string hex;
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// A host's kind together with its serialised text, as the Url stores them.
struct ParsedHost {
  Url::HostKind kind;
  std::string text;
};

// Bracketed input must be an IPv6 literal. Other hosts of non-special schemes are opaque, encoded
// only for controls and non-ASCII bytes; special schemes get a domain or, when the domain ends in
// a number, an IPv4 address.
std::optional<ParsedHost> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input[0] == '[') {
    // "[" alone fails here; "[]" fails in parse_ipv6, which needs eight pieces or a "::".
    if (input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return ParsedHost{Url::HostKind::Ipv6, serialize_ipv6(*address)};
  }
  if (not_special) {
    std::string out;
    for (char c : input) {
      auto u = static_cast<unsigned char>(c);
      if (is_forbidden_host_code_point(u)) return std::nullopt;
      append_encoded(out, u, EncodeSet::C0Control);
    }
    return ParsedHost{out.empty() ? Url::HostKind::Empty : Url::HostKind::Opaque, out};
  }
  // Percent escapes are decoded before the domain is mapped, so "%41.com" becomes "a.com".
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return ParsedHost{Url::HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return ParsedHost{Url::HostKind::Domain, *ascii};
}

std::string strip_and_clean(std::string_view input, bool strip_ends) {
  if (strip_ends) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  std::string out;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// The URL standard's state machine: one state per step, the input position moved back or ahead by
// the states that look again at a code point or skip one.
class UrlParser {
 public:
  // Each step may change the state and move p_ so that the next step sees a chosen code point.
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash,
    FileHost, PathStart, Path, OpaquePath, Query, Fragment
  };

  // Runs the parser from `state`; with `path_only` the input is a path (the path setter).
  static bool run(Url& url, std::string_view raw, const Url* base, State state, bool path_only) {
    UrlParser parser(url, raw, base, state, path_only);
    return parser.parse();
  }

 private:
  // The input is cleaned once here, and p_ indexes the cleaned copy; only full URLs have their
  // ends stripped, not the path setter's input.
  UrlParser(Url& url, std::string_view raw, const Url* base, State state, bool path_only)
      : url_(url), base_(base), input_(strip_and_clean(raw, !path_only)), state_(state), path_only_(path_only) {}

  bool parse() {
    // p_ may be set to -1 for a restart or moved back one, because the loop's increment follows
    // each step.
    for (p_ = 0;; ++p_) {
      const int c = at(p_);
      if (!step(c)) return false;
      if (c == kEof && p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return true;
  }

  // One code point (or the end) in the current state; false when the input is no URL.
  bool step(int c) {
    // Routes by state group; each group returns false only where the input is no URL, which ends
    // the parse.
    switch (state_) {
      case State::SchemeStart:
      case State::Scheme:
      case State::NoScheme:
        return scheme_step(c);
      case State::SpecialRelativeOrAuthority:
      case State::PathOrAuthority:
      case State::Relative:
      case State::RelativeSlash:
        return relative_step(c);
      case State::SpecialAuthoritySlashes:
      case State::SpecialAuthorityIgnoreSlashes:
      case State::Authority:
      case State::Host:
      case State::Port:
        return authority_step(c);
      case State::File:
      case State::FileSlash:
      case State::FileHost:
        return file_step(c);
      case State::PathStart:
      case State::Path:
      case State::OpaquePath:
      case State::Query:
      case State::Fragment:
        return path_step(c);
    }
    return true;
  }

  // The scheme, or the lack of one: what the rest is relative to.
  bool scheme_step(int c) {
    switch (state_) {
      // A scheme must start with a letter; anything else means the input has no scheme and is
      // reread as relative.
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += ascii_lower(static_cast<char>(c));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --p_;
        }
        break;
      case State::Scheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer_ += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          // At ':' the scheme is final, and the branches choose what follows: a file URL, a
          // special scheme equal to the base's (so "http:x" can be relative), a special authority,
          // "scheme:/" which may still hold an authority, or an opaque path as in "mailto:x".
          url_.scheme_ = buffer_;
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (at(p_ + 1) == '/') {
            state_ = State::PathOrAuthority;
            // The '/' is consumed here, so PathOrAuthority looks at the character after it.
            ++p_;
          } else {
            url_.opaque_path_ = true;
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // Not a scheme after all, as in "a b" or input with no ':'; the parse restarts at the
          // first code point, because the loop's increment turns -1 into 0.
          p_ = -1;
        }
        break;
      case State::NoScheme:
        // Relative input needs a base, and a base with an opaque path takes only a fragment: "#x"
        // against "mailto:a" gives "mailto:a#x".
        if (!base_ || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.opaque_text_ = base_->opaque_text_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          --p_;
        } else {
          state_ = State::File;
          --p_;
        }
        break;
      default:
        break;
    }
    return true;
  }

  // A URL relative to the base, or one that may start with an authority.
  bool relative_step(int c) {
    switch (state_) {
      case State::SpecialRelativeOrAuthority:
        // "//" here starts a new authority; otherwise the input is relative to the base's path.
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        break;
      case State::Relative:
        // The scheme comes from the base; a first code point that is not a slash also brings the
        // base's authority, path and query.
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority(*base_);
          url_.path_segments_ = base_->path_segments_;
          url_.query_ = base_->query_;
          if (!start_query_or_fragment(c) && c != kEof) {
            url_.query_.reset();
            shorten();
            state_ = State::Path;
            --p_;
          }
        }
        break;
      case State::RelativeSlash:
        // After one slash, a second one (or a backslash for special schemes) starts an authority;
        // otherwise the input is an absolute path on the base's host.
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority(*base_);
          state_ = State::Path;
          --p_;
        }
        break;
      default:
        break;
    }
    return true;
  }

  // Credentials, host and port.
  bool authority_step(int c) {
    switch (state_) {
      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // The two slashes are expected but not required, so "http:h" without a base still reaches
        // the authority.
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // The first ':' over all the userinfo splits the username from the password; later
            // colons belong to the password and are encoded.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                           EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // An '@' with nothing after it leaves no host and fails.
          if (at_sign_seen_ && buffer_.empty()) return false;
          // Rewinds so that the Host state rereads from the first code point after the last '@',
          // or from the authority's start.
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;
      case State::Host:
        // A ':' inside brackets belongs to an IPv6 literal, not to a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!set_host(url_, buffer_)) return false;
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p_;
          // Special URLs need a host; other URLs accept an empty one.
          if (special() && buffer_.empty()) return false;
          if (!set_host(url_, buffer_)) return false;
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked at each digit, so a long run of digits fails before the sum can overflow.
              if (port > 65535) return false;
            }
            auto fallback = default_port(url_.scheme_);
            if (fallback && *fallback == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --p_;
        } else {
          // Any other character in a port makes the input no URL.
          return false;
        }
        break;
      default:
        break;
    }
    return true;
  }

  // The host and the start of the path of a file URL.
  bool file_step(int c) {
    switch (state_) {
      case State::File:
        // A file URL starts with an empty host; the branches below replace it from the base or
        // from a host that follows "//".
        url_.scheme_ = "file";
        url_.host_kind_ = Url::HostKind::Empty;
        url_.host_.clear();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          url_.path_segments_ = base_->path_segments_;
          url_.query_ = base_->query_;
          // Works as for other relative URLs, except that a path starting with a drive letter
          // replaces the whole base path rather than only its last segment.
          if (!start_query_or_fragment(c) && c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(std::string_view(input_).substr(static_cast<size_t>(p_)))) {
              shorten();
            } else {
              url_.path_segments_.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_kind_ = base_->host_kind_;
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(std::string_view(input_).substr(static_cast<size_t>(p_))) &&
                !base_->path_segments_.empty() &&
                is_normalized_windows_drive_letter(base_->path_segments_[0])) {
              url_.path_segments_.push_back(base_->path_segments_[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_kind_ = Url::HostKind::Empty;
            url_.host_.clear();
            state_ = State::PathStart;
          } else {
            if (!set_host(url_, buffer_)) return false;
            if (url_.host_ == "localhost") {
              url_.host_kind_ = Url::HostKind::Empty;
              url_.host_.clear();
            }
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;
      default:
        break;
    }
    return true;
  }

  // Path, query and fragment.
  bool path_step(int c) {
    switch (state_) {
      case State::PathStart:
        // A special URL's path begins with one slash or backslash, which is skipped here; other
        // URLs may start a query or fragment at once.
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (!path_only_ && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!path_only_ && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          // A leading '/' is the separator before the first segment; any other code point is
          // reread as part of that segment.
          if (c != '/') --p_;
        }
        break;
      case State::Path: {
        bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || (!path_only_ && (c == '?' || c == '#'))) {
          // ".." removes the last segment and, at the end of the path, leaves the path ending in
          // '/', so "/a/b/.." gives "/a/". A "." is dropped, or becomes that final empty segment.
          if (is_double_dot(buffer_)) {
            shorten();
            if (!slash) url_.path_segments_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_segments_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_segments_.empty() && is_windows_drive_letter(buffer_)) {
              // The first segment of a file path, such as "C|", is normalised to "C:".
              buffer_[1] = ':';
            }
            url_.path_segments_.push_back(buffer_);
          }
          buffer_.clear();
          // A slash or the end only closes the segment; '?' or '#' also starts the query or
          // fragment.
          start_query_or_fragment(c);
        } else {
          // In the path setter, '?' and '#' land here and are encoded, so "a?b" sets the path
          // "/a%3Fb".
          append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }
      case State::OpaquePath:
        if (!start_query_or_fragment(c) && c != kEof) {
          // Only controls and non-ASCII bytes are encoded, so "mailto:a b" keeps its space.
          append_encoded(url_.opaque_text_, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The query is gathered raw and encoded when it ends; for special schemes the set also
        // encodes a single quote.
        if (c == '#' || c == kEof) {
          EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          for (char b : buffer_) append_encoded(*url_.query_, static_cast<unsigned char>(b), set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;
      case State::Fragment:
        // Everything after the first '#' is fragment, including any further '#'.
        if (c != kEof) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
      default:
        break;
    }
    return true;
  }

  // Positions before the start or past the end read as kEof, so lookahead such as at(p_ + 1) needs
  // no bounds check.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  bool special() const { return url_.is_special(); }
  void shorten() {
    if (url_.scheme_ == "file" && url_.path_segments_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_segments_[0])) {
      return;
    }
    if (!url_.path_segments_.empty()) url_.path_segments_.pop_back();
  }
  void copy_authority(const Url& from) {
    url_.username_ = from.username_;
    url_.password_ = from.password_;
    url_.host_kind_ = from.host_kind_;
    url_.host_ = from.host_;
    url_.port_ = from.port_;
  }
  // '?' starts an empty query and '#' an empty fragment; false for any other code point.
  bool start_query_or_fragment(int c) {
    if (c == '?') {
      url_.query_ = std::string();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::Fragment;
    } else {
      return false;
    }
    return true;
  }
  // Parses the host as special or non-special according to the URL's scheme, and stores it only on
  // success.
  static bool set_host(Url& url, const std::string& buffer) {
    auto host = parse_host(buffer, !url.is_special());
    if (!host) return false;
    url.host_kind_ = host->kind;
    url.host_ = host->text;
    return true;
  }

  Url& url_;
  const Url* base_;
  // The cleaned input; p_ indexes this copy, not the text passed in.
  const std::string input_;
  State state_;
  // The path setter: the input is a path, and '?' or '#' in it are part of it.
  const bool path_only_;
  // Signed, because a restart sets it to -1 and rereads step it back.
  std::ptrdiff_t p_ = 0;
  // Used by the states in turn for the scheme, userinfo, host, port, a path segment or the raw
  // query; each state clears it when done.
  std::string buffer_;
  // Set at the first '@' of the authority; a later '@' means the earlier text was userinfo too.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set at the first ':' of the userinfo; from then on, bytes go to the password.
  bool password_token_seen_ = false;
};

// The base is only read during the call, and a failed parse returns no Url at all.
std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (!UrlParser::run(url, input, base, UrlParser::State::SchemeStart, false)) return std::nullopt;
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// An opaque path is returned as it was encoded; otherwise each segment is prefixed with '/', and
// no segments give "".
std::string Url::path() const {
  if (opaque_path_) return opaque_text_;
  std::string out;
  for (const auto& segment : path_segments_) out += "/" + segment;
  return out;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out = scheme_ + ":";
  if (host_kind_ != HostKind::None) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_segments_.size() > 1 && path_segments_[0].empty()) {
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (!exclude_fragment && fragment_) out += "#" + *fragment_;
  return out;
}

void Url::set_path(std::string_view path) {
  // An opaque path cannot be changed; otherwise the path is rebuilt from PathStart with no base.
  // The path states never fail, so the result is not checked.
  if (opaque_path_) return;
  path_segments_.clear();
  UrlParser::run(*this, path, nullptr, UrlParser::State::PathStart, true);
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    query_.reset();
    return;
  }
  // Tab, LF and CR are removed, but the ends are not trimmed. One leading '?' is dropped, and
  // set_query("") leaves an empty query, which serialises as a bare '?'.
  std::string clean = strip_and_clean(*query, false);
  if (!clean.empty() && clean[0] == '?') clean.erase(0, 1);
  query_ = std::string();
  EncodeSet set = is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
  for (char b : clean) append_encoded(*query_, static_cast<unsigned char>(b), set);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (!fragment) {
    fragment_.reset();
    return;
  }
  // As for the query: one leading '#' is dropped and the rest is encoded with the fragment set, so
  // an empty string gives a bare '#'.
  std::string clean = strip_and_clean(*fragment, false);
  if (!clean.empty() && clean[0] == '#') clean.erase(0, 1);
  fragment_ = std::string();
  for (char b : clean) append_encoded(*fragment_, static_cast<unsigned char>(b), EncodeSet::Fragment);
}

// These five schemes give scheme, host and any non-default port; file and every other scheme give
// "null".
std::string Url::origin() const {
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

bool Url::same_origin(const Url& other) const {
  std::string mine = origin();
  // "null" never matches, not even another "null".
  return mine != "null" && mine == other.origin();
}

namespace {

// True for a host of "localhost", 127.0.0.0/8 or [::1] (serialised hosts as `Url::host` gives them).
bool is_loopback_host(const Url& url) {
  switch (url.host_kind()) {
    case Url::HostKind::Domain:
      return url.host() == "localhost";
    case Url::HostKind::Ipv4:
      return url.host().starts_with("127.");
    case Url::HostKind::Ipv6:
      return url.host() == "[::1]";
    default:
      return false;
  }
}

}  // namespace

bool is_secure_or_loopback_url(const Url& url) {
  // Any https URL with a host qualifies; http qualifies only with a loopback host, and every other
  // scheme fails.
  if (url.scheme() == "https") return url.has_host();
  return url.scheme() == "http" && is_loopback_host(url);
}

}  // namespace orvane
