#include "codex_history/rollout_record_fields.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json_escape_word.h"
#include "base/text.h"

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

  // At a byte beyond ASCII inside a string: passes over the well-formed UTF-8 sequences that follow one
  // another there (a run of Chinese or accented text), up to the next ASCII byte. The full parser
  // refuses overlong forms, surrogates and code points past U+10FFFF, and so does this.
  bool utf8_run() {
    const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    while (p_ < end_) {
      const unsigned char lead = byte(0);
      if (lead < 0x80) return true;
      const ptrdiff_t left = end_ - p_;
      // The common forms first: three bytes without the special ranges of E0 and ED, then two.
      if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF) {
        if (left < 3 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return fail(Stop::Invalid);
        p_ += 3;
        continue;
      }
      if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || (byte(1) & 0xC0) != 0x80) return fail(Stop::Invalid);
        p_ += 2;
        continue;
      }
      ptrdiff_t length = 0;
      unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
      if (lead == 0xE0) {
        length = 3;
        low = 0xA0;
      } else if (lead == 0xED) {
        length = 3;
        high = 0x9F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      } else {
        return fail(Stop::Invalid);
      }
      if (left < length || byte(1) < low || byte(1) > high) return fail(Stop::Invalid);
      for (ptrdiff_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return fail(Stop::Invalid);
      }
      p_ += length;
    }
    return true;
  }

#if defined(__SSE2__)
  // One bit per byte of the 16 at `at` that ends plain text: a quote, a backslash, a byte below 0x20
  // or beyond ASCII (as signed bytes, the last two are exactly those less than 0x20).
  static unsigned special_bytes(const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
#endif

  // Moves to the first byte that is not plain ASCII text, or the end. Escapes and text beyond ASCII
  // may follow each other closely: one block is looked at first and the move goes straight to the
  // byte; long plain stretches (a session_meta line's instructions are some 20 KB) go 64 bytes a step.
  void skip_plain_text() {
#if defined(__SSE2__)
    while (end_ - p_ >= 16) {
      const unsigned hits = special_bytes(p_);
      if (hits != 0) {
        p_ += __builtin_ctz(hits);
        return;
      }
      p_ += 16;
      while (end_ - p_ >= 64 &&
             (special_bytes(p_) | special_bytes(p_ + 16) | special_bytes(p_ + 32) | special_bytes(p_ + 48)) == 0) {
        p_ += 64;
      }
    }
#else
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      if (word_needs_json_escape(w) || (w & 0x8080808080808080ULL) != 0) break;
      p_ += 8;
    }
#endif
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return;
      ++p_;
    }
  }

  // The four hex digits at `at`, or -1.
  static int hex_unit(const char* at) {
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (!is_ascii_hex_digit(at[i])) return -1;
      unit = (unit << 4) | hex_digit_value(at[i]);
    }
    return unit;
  }

  // At a backslash: passes over one escape. A unicode escape of a high surrogate must be followed at once
  // by one of a low surrogate, and a low surrogate must not stand alone, as the full parser demands.
  bool escape() {
    if (end_ - p_ < 2) return fail(Stop::Invalid);
    const char e = p_[1];
    if (e != 'u') {
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        p_ += 2;
        return true;
      }
      return fail(Stop::Invalid);
    }
    const int unit = end_ - p_ >= 6 ? hex_unit(p_ + 2) : -1;
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return fail(Stop::Invalid);
    p_ += 6;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    const int low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hex_unit(p_ + 2) : -1;
    if (low < 0xDC00 || low > 0xDFFF) return fail(Stop::Invalid);
    p_ += 6;
    return true;
  }

  // At the opening quote. `raw` is the text between the quotes as written; `escaped` tells whether it
  // holds an escape (then `raw` is not the string's value). Plain text is passed over in blocks, text
  // beyond ASCII a run of characters at a time, escapes one by one; no byte is looked at twice.
  bool string(std::string_view& raw, bool& escaped) {
    ++p_;
    const char* start = p_;
    escaped = false;
    while (true) {
      skip_plain_text();
      if (p_ >= end_) return fail(Stop::Invalid);
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        raw = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        if (!utf8_run()) return false;
      } else if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
      } else {
        return fail(Stop::Invalid);  // a control byte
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
