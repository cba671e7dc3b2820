#pragma once
// Reading the relay service's records out of an answer's data: a record that does not read fails
// the whole answer as a JSON error naming the member and what was expected, never the value met
// (records hold API keys, and the text reaches the page).
#include "base/app_error.h"
#include "base/json_record.h"

namespace orvane {

inline Json decode_relay_record(const Json& data, const json_record::Shape& shape) {
  try {
    return json_record::read(data, shape, json_record::Faults::NamedWithoutValues);
  } catch (const JsonReadError& e) {
    throw AppError::json(e.what());
  }
}

inline Json decode_relay_list(const Json& data, const json_record::Shape& shape) {
  try {
    return json_record::read_list(data, shape, json_record::Faults::NamedWithoutValues);
  } catch (const JsonReadError& e) {
    throw AppError::json(e.what());
  }
}

}  // namespace orvane
