#pragma once
// JSON types. Command arguments and results keep their members in insertion order (records list
// their fields in a fixed order); files written to disk use `SortedJson`, whose members come out in
// ascending key order.
#include <nlohmann/json.hpp>

namespace orvane {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

}  // namespace orvane
