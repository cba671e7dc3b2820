#pragma once
// The bytes a JSON string cannot hold as they are, looked for eight at a time so that long runs of
// plain text are passed over in words rather than one character at a time.
#include <cstdint>

namespace orvane {

// Whether any of the eight bytes packed in `w` is a quote, a backslash or below 0x20. The byte order
// does not matter: only whether one exists.
inline bool word_needs_json_escape(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t quote = w ^ (ones * '"');
  const uint64_t slash = w ^ (ones * '\\');
  const uint64_t has_quote = (quote - ones) & ~quote & highs;
  const uint64_t has_slash = (slash - ones) & ~slash & highs;
  const uint64_t has_control = (w - ones * 0x20) & ~w & highs;
  return (has_quote | has_slash | has_control) != 0;
}

}  // namespace orvane
