#include "base/url.h"

#include <array>
#include <cstring>

#include "base/text.h"

namespace orvane {
namespace {

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return ascii_lower(static_cast<char>(c)) - 'a' + 10;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Percent-encode sets, from the narrowest to the widest.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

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

std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// --- hosts ---

bool is_forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}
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
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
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
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  uint32_t handled = static_cast<uint32_t>(out.size());
  uint32_t basic = handled;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        uint32_t q = delta;
        for (uint32_t k = base;; k += base) {
          uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (base - t));
          q = (q - t) / (base - t);
        }
        out += digit(q);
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
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > 0x10FFFF - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// A label written as "xn--..." must decode to text without control characters.
bool valid_ace_labels(std::string_view domain) {
  for (auto label : split_labels(domain)) {
    if (!label.starts_with("xn--")) continue;
    auto decoded = punycode_decode(label.substr(4));
    if (!decoded || decoded->empty()) return false;
    for (char32_t c : *decoded) {
      if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    }
  }
  return true;
}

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
      if (c == 0x3002 || c == 0xFF61) c = '.';
      if (c == '.') {
        if (!flush()) return std::nullopt;
        out += '.';
      } else {
        label += c;
      }
    }
    if (!flush()) return std::nullopt;
  }
  if (out.empty() || !valid_ace_labels(out)) return std::nullopt;
  return out;
}

// One part of an IPv4 address: decimal, 0x-hex or 0-octal. nullopt when it is no number.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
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
      d = hex_value(c);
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

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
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
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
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
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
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
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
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

struct ParsedHost {
  Url::HostKind kind;
  std::string text;
};

std::optional<ParsedHost> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input[0] == '[') {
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

class UrlParser {
 public:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash,
    FileHost, PathStart, Path, OpaquePath, Query, Fragment
  };

  // Runs the parser from `state`; with `path_only` the input is a path (the path setter).
  static bool run(Url& url, std::string_view raw, const Url* base, State state, bool path_only) {
    std::string input = strip_and_clean(raw, !path_only);
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const bool override_state = path_only;
    auto at = [&](std::ptrdiff_t i) -> int {
      return i >= 0 && static_cast<size_t>(i) < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
    };
    auto special = [&] { return url.is_special(); };
    auto shorten = [&] {
      if (url.scheme_ == "file" && url.path_segments_.size() == 1 &&
          is_normalized_windows_drive_letter(url.path_segments_[0])) {
        return;
      }
      if (!url.path_segments_.empty()) url.path_segments_.pop_back();
    };
    auto copy_authority = [&](const Url& from) {
      url.username_ = from.username_;
      url.password_ = from.password_;
      url.host_kind_ = from.host_kind_;
      url.host_ = from.host_;
      url.port_ = from.port_;
    };
    // '?' starts an empty query and '#' an empty fragment; false for any other code point.
    auto start_query_or_fragment = [&](int c) {
      if (c == '?') {
        url.query_ = std::string();
        state = State::Query;
      } else if (c == '#') {
        url.fragment_ = std::string();
        state = State::Fragment;
      } else {
        return false;
      }
      return true;
    };

    for (std::ptrdiff_t p = 0;; ++p) {
      int c = at(p);
      switch (state) {
        case State::SchemeStart:
          if (is_alpha(c)) {
            buffer += ascii_lower(static_cast<char>(c));
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p;
          }
          break;
        case State::Scheme:
          if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer += ascii_lower(static_cast<char>(c));
          } else if (c == ':') {
            url.scheme_ = buffer;
            buffer.clear();
            if (url.scheme_ == "file") {
              state = State::File;
            } else if (special() && base && base->scheme_ == url.scheme_) {
              state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
              state = State::PathOrAuthority;
              ++p;
            } else {
              url.opaque_path_ = true;
              state = State::OpaquePath;
            }
          } else {
            buffer.clear();
            state = State::NoScheme;
            p = -1;
          }
          break;
        case State::NoScheme:
          if (!base || (base->opaque_path_ && c != '#')) return false;
          if (base->opaque_path_ && c == '#') {
            url.scheme_ = base->scheme_;
            url.opaque_path_ = true;
            url.opaque_text_ = base->opaque_text_;
            url.query_ = base->query_;
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (base->scheme_ != "file") {
            state = State::Relative;
            --p;
          } else {
            state = State::File;
            --p;
          }
          break;
        case State::SpecialRelativeOrAuthority:
          if (c == '/' && at(p + 1) == '/') {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::Relative;
            --p;
          }
          break;
        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::Relative:
          url.scheme_ = base->scheme_;
          if (c == '/' || (special() && c == '\\')) {
            state = State::RelativeSlash;
          } else {
            copy_authority(*base);
            url.path_segments_ = base->path_segments_;
            url.query_ = base->query_;
            if (!start_query_or_fragment(c) && c != kEof) {
              url.query_.reset();
              shorten();
              state = State::Path;
              --p;
            }
          }
          break;
        case State::RelativeSlash:
          if (special() && (c == '/' || c == '\\')) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::Authority;
          } else {
            copy_authority(*base);
            state = State::Path;
            --p;
          }
          break;
        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p + 1) == '/') {
            ++p;
          } else {
            --p;
          }
          break;
        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p;
          }
          break;
        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url.password_ : url.username_, static_cast<unsigned char>(b),
                             EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return false;
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return false;
            if (!set_host(url, buffer)) return false;
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            --p;
            if (special() && buffer.empty()) return false;
            if (!set_host(url, buffer)) return false;
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;
        case State::Port:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!buffer.empty()) {
              uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<uint32_t>(d - '0');
                if (port > 65535) return false;
              }
              auto fallback = default_port(url.scheme_);
              if (fallback && *fallback == port) {
                url.port_.reset();
              } else {
                url.port_ = static_cast<uint16_t>(port);
              }
              buffer.clear();
            }
            state = State::PathStart;
            --p;
          } else {
            return false;
          }
          break;
        case State::File:
          url.scheme_ = "file";
          url.host_kind_ = Url::HostKind::Empty;
          url.host_.clear();
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else if (base && base->scheme_ == "file") {
            url.host_kind_ = base->host_kind_;
            url.host_ = base->host_;
            url.path_segments_ = base->path_segments_;
            url.query_ = base->query_;
            if (!start_query_or_fragment(c) && c != kEof) {
              url.query_.reset();
              if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<size_t>(p)))) {
                shorten();
              } else {
                url.path_segments_.clear();
              }
              state = State::Path;
              --p;
            }
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            if (base && base->scheme_ == "file") {
              url.host_kind_ = base->host_kind_;
              url.host_ = base->host_;
              if (!starts_with_windows_drive_letter(std::string_view(input).substr(static_cast<size_t>(p))) &&
                  !base->path_segments_.empty() &&
                  is_normalized_windows_drive_letter(base->path_segments_[0])) {
                url.path_segments_.push_back(base->path_segments_[0]);
              }
            }
            state = State::Path;
            --p;
          }
          break;
        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              state = State::Path;
            } else if (buffer.empty()) {
              url.host_kind_ = Url::HostKind::Empty;
              url.host_.clear();
              state = State::PathStart;
            } else {
              if (!set_host(url, buffer)) return false;
              if (url.host_ == "localhost") {
                url.host_kind_ = Url::HostKind::Empty;
                url.host_.clear();
              }
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::PathStart:
          if (special()) {
            state = State::Path;
            if (c != '/' && c != '\\') --p;
          } else if (!override_state && c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (!override_state && c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p;
          }
          break;
        case State::Path: {
          bool slash = c == '/' || (special() && c == '\\');
          if (c == kEof || slash || (!override_state && (c == '?' || c == '#'))) {
            if (is_double_dot(buffer)) {
              shorten();
              if (!slash) url.path_segments_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              url.path_segments_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              if (url.scheme_ == "file" && url.path_segments_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              url.path_segments_.push_back(buffer);
            }
            buffer.clear();
            start_query_or_fragment(c);
          } else {
            append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
          }
          break;
        }
        case State::OpaquePath:
          if (!start_query_or_fragment(c) && c != kEof) {
            append_encoded(url.opaque_text_, static_cast<unsigned char>(c), EncodeSet::C0Control);
          }
          break;
        case State::Query:
          if (c == '#' || c == kEof) {
            EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char b : buffer) append_encoded(*url.query_, static_cast<unsigned char>(b), set);
            buffer.clear();
            if (c == '#') {
              url.fragment_ = std::string();
              state = State::Fragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::Fragment:
          if (c != kEof) append_encoded(*url.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
          break;
      }
      if (c == kEof && p >= static_cast<std::ptrdiff_t>(input.size())) break;
    }
    return true;
  }

 private:
  static bool set_host(Url& url, const std::string& buffer) {
    auto host = parse_host(buffer, !url.is_special());
    if (!host) return false;
    url.host_kind_ = host->kind;
    url.host_ = host->text;
    return true;
  }
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (!UrlParser::run(url, input, base, UrlParser::State::SchemeStart, false)) return std::nullopt;
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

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
  if (opaque_path_) return;
  path_segments_.clear();
  UrlParser::run(*this, path, nullptr, UrlParser::State::PathStart, true);
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    query_.reset();
    return;
  }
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
  std::string clean = strip_and_clean(*fragment, false);
  if (!clean.empty() && clean[0] == '#') clean.erase(0, 1);
  fragment_ = std::string();
  for (char b : clean) append_encoded(*fragment_, static_cast<unsigned char>(b), EncodeSet::Fragment);
}

void Url::clear_credentials() {
  username_.clear();
  password_.clear();
}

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
  return mine != "null" && mine == other.origin();
}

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

bool is_secure_or_loopback_url(const Url& url) {
  if (url.scheme() == "https") return url.has_host();
  return url.scheme() == "http" && is_loopback_host(url);
}

}  // namespace orvane
