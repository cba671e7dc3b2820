#pragma once
// JSON texts nested to a chosen depth, for the parsers' depth limit.
#include <cstddef>
#include <string>

namespace orvane::testing {

// `depth` arrays around `inner`: nested_arrays(2) is "[[0]]".
inline std::string nested_arrays(size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace orvane::testing
