#include "codex_history/rollout_record_fields.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json_escape_word.h"

namespace orvane {

namespace {

// Past this nesting the pass gives up and the full parser, with its own limit, decides.
constexpr int kMaxDepth = 128;
// A number this long, or with an exponent, may be out of the double range, which the full parser
// refuses: not read here.
constexpr size_t kMaxNumberLength = 300;

enum class Stop { None, Invalid, Unsure };

class RecordScanner {
 public:
  explicit RecordScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<RolloutRecordFields> run() {
    RolloutRecordFields fields;
    skip_white_space();
    if (p_ < end_ && *p_ == '{') {
      if (top_object(fields)) {
        skip_white_space();
        // The full parser takes a NUL byte for the end of its input.
        if (p_ != end_ && *p_ != '\0') stop_ = Stop::Invalid;
      }
    } else {
      // Any other value, valid or not, is not a record.
      return RolloutRecordFields{};
    }
    if (stop_ == Stop::Unsure) return std::nullopt;
    if (stop_ == Stop::Invalid) return RolloutRecordFields{};
    fields.object = true;
    return fields;
  }

 private:
  bool fail(Stop why) {
    if (stop_ == Stop::None) stop_ = why;
    return false;
  }

  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool expect(char c) {
    skip_white_space();
    if (p_ >= end_ || *p_ != c) return fail(Stop::Invalid);
    ++p_;
    return true;
  }

  static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  }

  // At a byte beyond ASCII inside a string: passes over one well-formed UTF-8 sequence. The full parser
  // refuses overlong forms, surrogates and code points past U+10FFFF, and so does this.
  bool utf8_sequence() {
    const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const unsigned char lead = byte(0);
    ptrdiff_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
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
    } else {
      return fail(Stop::Invalid);
    }
    if (end_ - p_ < length || byte(1) < low || byte(1) > high) return fail(Stop::Invalid);
    for (ptrdiff_t i = 2; i < length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return fail(Stop::Invalid);
    }
    p_ += length;
    return true;
  }

#if defined(__SSE2__)
  // Whether any of the 16 bytes is a quote, a backslash, below 0x20 or beyond ASCII: as signed bytes,
  // the last two are exactly those less than 0x20.
  static __m128i special_bytes(__m128i v) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                        _mm_cmplt_epi8(v, space));
  }

  void skip_plain_blocks() {
    const auto load = [&](ptrdiff_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + at)); };
    while (end_ - p_ >= 64) {
      const __m128i any = _mm_or_si128(_mm_or_si128(special_bytes(load(0)), special_bytes(load(16))),
                                       _mm_or_si128(special_bytes(load(32)), special_bytes(load(48))));
      if (_mm_movemask_epi8(any) != 0) break;
      p_ += 64;
    }
    while (end_ - p_ >= 16 && _mm_movemask_epi8(special_bytes(load(0))) == 0) p_ += 16;
  }
#else
  void skip_plain_blocks() {}
#endif

  // At the opening quote. `raw` is the text between the quotes as written; `escaped` tells whether it
  // holds an escape (then `raw` is not the string's value).
  bool string(std::string_view& raw, bool& escaped) {
    ++p_;
    const char* start = p_;
    escaped = false;
    while (true) {
      // Plain ASCII text in blocks (a session_meta line's instructions are some 20 KB of it), then
      // eight bytes at a time; anything else one byte or sequence at a time.
      skip_plain_blocks();
      while (end_ - p_ >= 8) {
        uint64_t w;
        std::memcpy(&w, p_, 8);
        if (word_needs_json_escape(w) || (w & 0x8080808080808080ULL) != 0) break;
        p_ += 8;
      }
      if (p_ >= end_) return fail(Stop::Invalid);
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        raw = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return fail(Stop::Invalid);
      if (c >= 0x80) {
        if (!utf8_sequence()) return false;
        continue;
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      escaped = true;
      if (end_ - p_ < 2) return fail(Stop::Invalid);
      const char e = p_[1];
      if (e == 'u') {
        if (end_ - p_ < 6 || !is_hex(p_[2]) || !is_hex(p_[3]) || !is_hex(p_[4]) || !is_hex(p_[5])) {
          return fail(Stop::Invalid);
        }
        const int unit = (hex_value(p_[2]) << 12) | (hex_value(p_[3]) << 8) | (hex_value(p_[4]) << 4) | hex_value(p_[5]);
        // Surrogates must pair up; the full parser checks that.
        if (unit >= 0xD800 && unit <= 0xDFFF) return fail(Stop::Unsure);
        p_ += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        p_ += 2;
      } else {
        return fail(Stop::Invalid);
      }
    }
  }

  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start || fail(Stop::Invalid);
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return fail(Stop::Invalid);
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) return fail(Stop::Unsure);
    if (static_cast<size_t>(p_ - start) > kMaxNumberLength) return fail(Stop::Unsure);
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail(Stop::Invalid);
    }
    p_ += word.size();
    return true;
  }

  // Calls `member(key)` at each member's value (after the colon and white space); it must consume the
  // value. Keys with an escape are given as unsure only when `plain_keys` is set.
  template <typename Member>
  bool object(int depth, bool plain_keys, Member member) {
    if (depth > kMaxDepth) return fail(Stop::Unsure);
    ++p_;  // the opening brace
    skip_white_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      skip_white_space();
      if (p_ >= end_ || *p_ != '"') return fail(Stop::Invalid);
      std::string_view key;
      bool escaped = false;
      if (!string(key, escaped)) return false;
      if (escaped && plain_keys) return fail(Stop::Unsure);
      if (!expect(':')) return false;
      skip_white_space();
      if (!member(key)) return false;
      skip_white_space();
      if (p_ >= end_) return fail(Stop::Invalid);
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return fail(Stop::Invalid);
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return fail(Stop::Unsure);
    ++p_;
    skip_white_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      skip_white_space();
      if (!value(depth)) return false;
      skip_white_space();
      if (p_ >= end_) return fail(Stop::Invalid);
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return fail(Stop::Invalid);
    }
  }

  // Any value, checked and passed over; `depth` counts the containers around it.
  bool value(int depth) {
    if (p_ >= end_) return fail(Stop::Invalid);
    switch (*p_) {
      case '{':
        return object(depth + 1, false, [&](std::string_view) { return value(depth + 1); });
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view ignored;
        bool escaped = false;
        return string(ignored, escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
        return fail(Stop::Invalid);
    }
  }

  // A wanted member: its text when it is a string without escapes, nothing when it is another value.
  bool wanted_text(int depth, std::optional<std::string_view>& out) {
    if (p_ < end_ && *p_ == '"') {
      std::string_view raw;
      bool escaped = false;
      if (!string(raw, escaped)) return false;
      if (escaped) return fail(Stop::Unsure);
      out = raw;
      return true;
    }
    out.reset();
    return value(depth);
  }

  bool top_object(RolloutRecordFields& fields) {
    return object(1, true, [&](std::string_view key) {
      if (key == "type") return wanted_text(1, fields.type);
      if (key != "payload") return value(1);
      // A later "payload" replaces an earlier one whole.
      fields.payload_object = false;
      fields.payload_type.reset();
      fields.id.reset();
      fields.cwd.reset();
      fields.model_provider.reset();
      if (p_ >= end_ || *p_ != '{') return value(1);
      fields.payload_object = true;
      return object(2, true, [&](std::string_view member) {
        if (member == "type") return wanted_text(2, fields.payload_type);
        if (member == "id") return wanted_text(2, fields.id);
        if (member == "cwd") return wanted_text(2, fields.cwd);
        if (member == "model_provider") return wanted_text(2, fields.model_provider);
        return value(2);
      });
    });
  }

  const char* p_;
  const char* end_;
  Stop stop_ = Stop::None;
};

}  // namespace

std::optional<RolloutRecordFields> scan_rollout_record(std::string_view body) {
  // The full parser passes over a byte-order mark at the start.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  return RecordScanner(body).run();
}

}  // namespace orvane
