#pragma once
// Integer addition that stops at the type's limits instead of wrapping: totals summed over counts and
// sizes that come from other programs' files, where a crafted value must not wrap a total around.
#include <concepts>
#include <limits>
#include <type_traits>

namespace orvane {

// The second operand takes the first's type, so a literal (`saturating_add(total, 1)`) needs no cast.
template <std::integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
  T sum{};
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

}  // namespace orvane
