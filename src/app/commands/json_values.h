#pragma once
// Value forms the page JSON shares: an absent value is sent as null, never left out.
#include <optional>

#include "base/json.h"

namespace orvane {

template <typename T>
Json value_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace orvane
