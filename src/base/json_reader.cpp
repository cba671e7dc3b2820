/*
 * Strictly turns JSON values into C++ values. Every failure throws JsonReadError, worded like the
 * usual deserializer messages. The scalar readers check the JSON type, and the integer readers
 * also check the target type's range. read_unit_enum maps a name, or a one-key object whose value
 * is null, to the name's index. RecordReader checks a record's shape once, when it is built, and
 * then hands out members by field name. A message that names a bad value gets that value's text
 * from describe, which uses json_float_text so that a float never reads as an integer.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orvane::json_reader {

namespace {

// An integer-valued double below 1e16 in magnitude prints with one decimal, so 3 gives "3.0". Any
// other value gets the shortest %g text, of 1 to 17 digits, that strtod reads back as the same
// number; 0.1 gives "0.1" at precision 1.
std::string json_float_text(double value) {
  char buf[64];
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.17g", value);
  // Prefer the shortest text that reads back as the same number.
  for (int precision = 1; precision <= 17; ++precision) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
    if (std::strtod(shorter, nullptr) == value) {
      std::snprintf(buf, sizeof buf, "%s", shorter);
      break;
    }
  }
  std::string text = buf;
  // A %g result with no point and no exponent would look like an integer, so ".0" is added. The
  // 'n' in the set leaves "inf" and "nan" as they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

[[noreturn]] void throw_read_error(const std::string& message) { throw JsonReadError(message); }

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "string " + Json(value.get_ref<const std::string&>()).dump();
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + json_float_text(value.get<double>()) + "`";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

void fail_with(const std::string& message) { throw_read_error(message); }

void fail_unknown_member(std::string_view record_name, std::string_view key) {
  fail_with("未知字段 `" + std::string(key) + "`：此版本的 " + std::string(record_name) + " 没有这个字段");
}

void fail_type(const Json& value, std::string_view expected) {
  throw_read_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::string read_string(const Json& value) {
  if (!value.is_string()) fail_type(value, "a string");
  return value.get<std::string>();
}

std::optional<std::string> read_optional_string(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return read_string(value);
}

bool read_bool(const Json& value) {
  if (!value.is_boolean()) fail_type(value, "a boolean");
  return value.get<bool>();
}

namespace {
template <typename T>
T read_integer(const Json& value, std::string_view name) {
  // is_number_integer also holds for unsigned values, so those are excluded here and are checked
  // only against the maximum below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const int64_t v = value.get<int64_t>();
    // The upper bound is compared in uint64_t so that casting uint64_t's maximum cannot overflow.
    // For i8, 300 fails with "invalid value: integer `300`, expected i8".
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      throw_read_error("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
    }
    return static_cast<T>(v);
  }
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      throw_read_error("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
    }
    return static_cast<T>(v);
  }
  // Floats, strings and every other type end here. For example, 3.5 read as i32 fails with
  // "invalid type: floating point `3.5`, expected i32".
  fail_type(value, name);
}
}  // namespace

int64_t read_i64(const Json& value) { return read_integer<int64_t>(value, "i64"); }
uint64_t read_u64(const Json& value) { return read_integer<uint64_t>(value, "u64"); }
int32_t read_i32(const Json& value) { return read_integer<int32_t>(value, "i32"); }
uint32_t read_u32(const Json& value) { return read_integer<uint32_t>(value, "u32"); }
int16_t read_i16(const Json& value) { return read_integer<int16_t>(value, "i16"); }
uint16_t read_u16(const Json& value) { return read_integer<uint16_t>(value, "u16"); }
int8_t read_i8(const Json& value) { return read_integer<int8_t>(value, "i8"); }

double read_f64(const Json& value) {
  // Any JSON number is accepted, integers included, and is converted to double.
  if (!value.is_number()) fail_type(value, "f64");
  return value.get<double>();
}

std::vector<std::string> read_string_list(const Json& value) {
  if (!value.is_array()) fail_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(read_string(item));
  return out;
}

size_t read_unit_enum(const Json& value, const std::vector<std::string_view>& names) {
  // Names are compared exactly and the first match wins. An unmatched name fails and lists every
  // accepted name, as in "unknown variant `c`, expected one of `a`, `b`".
  auto lookup = [&](const std::string& name) -> size_t {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) {
      expected += (i == 0 ? "`" : ", `") + std::string(names[i]) + "`";
    }
    throw_read_error("unknown variant `" + name + "`, expected one of " + expected);
  };
  if (value.is_string()) return lookup(value.get<std::string>());
  if (value.is_object()) {
    // The object form must hold exactly one key, and the value under that key must be null. {"a":
    // 1} fails as a type fault on the 1.
    if (value.size() != 1) throw_read_error("invalid value: map, expected map with a single key");
    const auto it = value.begin();
    const size_t index = lookup(it.key());
    if (!it.value().is_null()) fail_type(it.value(), "unit variant");
    return index;
  }
  fail_type(value, "string or map");
}

// value_ is a reference, so the Json must outlive the reader. The shape is checked here once, so
// find and require only look members up.
RecordReader::RecordReader(const Json& value, std::string_view record_name, std::vector<std::string_view> fields,
                           UnknownMembers unknown)
    : value_(value), fields_(std::move(fields)) {
  const std::string expected = "struct " + std::string(record_name);
  // The array form must hold exactly one element per field. With two fields, both [1] and [1,2,3]
  // fail on their length.
  if (value_.is_array()) {
    if (value_.size() < fields_.size()) {
      throw_read_error("invalid length " + std::to_string(value_.size()) + ", expected " + expected + " with " +
           std::to_string(fields_.size()) + " elements");
    }
    if (value_.size() > fields_.size()) throw_read_error("invalid length " + std::to_string(value_.size()) +
                                             ", expected fewer elements in array");
  } else if (!value_.is_object()) {
    fail_type(value_, expected);
  } else if (unknown == UnknownMembers::Refuse) {
    // Only the object form is checked for unknown members, because an array's length has already
    // been matched to the field list.
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      if (std::find(fields_.begin(), fields_.end(), it.key()) == fields_.end()) fail_unknown_member(record_name, it.key());
    }
  }
}

const Json* RecordReader::find(std::string_view field) const {
  // In the array form a field is found by its position in the field list. A name that is not in
  // the list gives nullptr.
  if (value_.is_array()) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == field) return &value_[i];
    }
    return nullptr;
  }
  const auto it = value_.find(std::string(field));
  return it == value_.end() ? nullptr : &*it;
}

const Json& RecordReader::require(std::string_view field) const {
  const Json* found = find(field);
  if (found == nullptr) throw_read_error("missing field `" + std::string(field) + "`");
  return *found;
}

}  // namespace orvane::json_reader
