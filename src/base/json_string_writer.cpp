/*
 * Writes a JSON string literal in one pass over the text. Runs that need no change are copied with
 * a single append each, and escapes are written in place of the bytes that need them.
 */
#include "base/json_string_writer.h"

#include <cstdint>
#include <cstring>

#include "base/json_escape_word.h"

namespace orvane {

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    // While at least eight bytes remain, they are tested as one word, and a word with nothing to
    // escape is skipped whole. memcpy avoids an unaligned read.
    if (text.size() - i >= 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (!word_needs_json_escape(w)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape == nullptr && c >= 0x20) {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (escape != nullptr) {
      out.append(escape);
    } else {
      static const char hex[] = "0123456789abcdef";
      const char unicode[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(unicode, sizeof unicode);
    }
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace orvane
