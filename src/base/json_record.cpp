/*
 * Reads a record by walking its Shape table. read_record picks the object form or the array form,
 * and each member goes through read_member and read_value according to its Kind. A nested Record
 * or RecordList recurses with the same Faults setting. Under NamedWithoutValues, the innermost
 * failing member appends its name to a value fault, and the enclosing members pass that fault on
 * untouched. read_with then rewrites the message through json_shape_error_text at the top.
 */
#include "base/json_record.h"

#include <map>
#include <string>

#include "base/json_error_text.h"

namespace orvane::json_record {

namespace jr = json_reader;

namespace {

// Marks a fault that already names its member, so enclosing records do not append their own names
// as well.
constexpr std::string_view kAtField = " at field `";

std::string struct_name(const Shape& shape) { return "struct " + std::string(shape.name); }

// Only these reader messages carry the value that was met. Missing-field, duplicate,
// unknown-member and length messages do not, so they pass through unchanged.
bool is_value_fault(std::string_view message) {
  return message.starts_with("invalid type") || message.starts_with("invalid value") ||
         message.starts_with("unknown variant");
}

Json read_record(const Json& value, const Shape& shape, Faults faults);
Json read_records(const Json& value, const Shape& shape, Faults faults);

Json read_value(const Json& value, const Field& field, Faults faults) {
  switch (field.kind) {
    case Kind::I64: return jr::read_i64(value);
    case Kind::I32: return jr::read_i32(value);
    case Kind::I16: return jr::read_i16(value);
    case Kind::I8: return jr::read_i8(value);
    case Kind::U32: return jr::read_u32(value);
    case Kind::U16: return jr::read_u16(value);
    case Kind::F64: return jr::read_f64(value);
    case Kind::Bool: return jr::read_bool(value);
    case Kind::Text: return jr::read_string(value);
    case Kind::TextList: return jr::read_string_list(value);
    case Kind::IntMap: {
      if (!value.is_object()) jr::fail_type(value, "a map");
      std::map<std::string, int64_t> sorted;
      // Collecting the members into a std::map sorts them by name before they are written.
      for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = jr::read_i64(it.value());
      Json out = Json::object();
      for (const auto& [name, number] : sorted) out[name] = number;
      return out;
    }
    case Kind::Record: return read_record(value, *field.shape, faults);
    case Kind::RecordList: return read_records(value, *field.shape, faults);
  }
  return nullptr;
}

Json read_member(const Json& value, const Field& field, Faults faults) {
  // An Optional member given as null is written as null without being read. A Defaulted member
  // given as null still reaches read_value and fails there.
  if (field.presence == Presence::Optional && value.is_null()) return nullptr;
  if (faults == Faults::AsRead) return read_value(value, field, faults);
  try {
    return read_value(value, field, faults);
  } catch (const JsonReadError& e) {
    const std::string message = e.what();
    // For example, an i64 field `id` given "x" fails with "invalid type: string "x", expected i64
    // at field `id`". When `id` sits inside a nested record, only `id` is named.
    if (!is_value_fault(message) || message.find(kAtField) != std::string::npos) throw;
    jr::fail_with(message + std::string(kAtField) + std::string(field.names.front()) + "`");
  }
}

// Index of the field that `key` spells, or -1 for a member the record does not know.
int field_index(const Shape& shape, const std::string& key) {
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    for (std::string_view name : shape.fields[i].names) {
      if (name == key) return static_cast<int>(i);
    }
  }
  return -1;
}

Json read_object(const Json& value, const Shape& shape, Faults faults) {
  const size_t count = shape.fields.size();
  std::vector<bool> seen(count, false);
  std::vector<Json> values(count);
  // Members are read in the order the document gives them, so the first fault met is the one reported;
  // missing members are judged afterwards, in table order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const int index = field_index(shape, it.key());
    if (index < 0) {
      if (shape.unknown == json_reader::UnknownMembers::Refuse) jr::fail_unknown_member(shape.name, it.key());
      continue;
    }
    const Field& field = shape.fields[static_cast<size_t>(index)];
    // seen is indexed by field, not by spelling, so a record that gives two spellings of the same
    // field fails here.
    if (seen[static_cast<size_t>(index)]) jr::fail_with("duplicate field `" + std::string(field.names.front()) + "`");
    seen[static_cast<size_t>(index)] = true;
    values[static_cast<size_t>(index)] = read_member(it.value(), field, faults);
  }
  Json out = Json::object();
  for (size_t i = 0; i < count; ++i) {
    const Field& field = shape.fields[i];
    if (!seen[i]) {
      if (field.presence == Presence::Required) {
        jr::fail_with("missing field `" + std::string(field.names.front()) + "`");
      }
      // For example, an absent Defaulted field whose fallback is 0 is written as 0, and an absent
      // Optional field is written as null.
      values[i] = field.presence == Presence::Defaulted ? field.fallback : Json(nullptr);
    }
    out[std::string(field.out)] = std::move(values[i]);
  }
  return out;
}

Json read_array(const Json& value, const Shape& shape, Faults faults) {
  const size_t count = shape.fields.size();
  Json out = Json::object();
  for (size_t i = 0; i < count; ++i) {
    const Field& field = shape.fields[i];
    // For example, a three-field shape given [1, 2] fails with "invalid length 2, expected struct
    // X with 3 elements", unless the third field is Defaulted.
    if (i >= value.size()) {
      if (field.presence != Presence::Defaulted) {
        jr::fail_with("invalid length " + std::to_string(i) + ", expected " + struct_name(shape) + " with " +
                      std::to_string(count) + " elements");
      }
      out[std::string(field.out)] = field.fallback;
      continue;
    }
    out[std::string(field.out)] = read_member(value[i], field, faults);
  }
  // Extra elements are checked only after the fields are read, so a bad earlier element is the
  // fault that gets reported.
  if (value.size() > count) {
    jr::fail_with("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  return out;
}

Json read_record(const Json& value, const Shape& shape, Faults faults) {
  if (value.is_object()) return read_object(value, shape, faults);
  // An array is accepted only when the shape allows the array form. Anything else is a type fault
  // that names "struct {name}".
  if (value.is_array() && shape.array_form) return read_array(value, shape, faults);
  jr::fail_type(value, struct_name(shape));
}

Json read_records(const Json& value, const Shape& shape, Faults faults) {
  if (!value.is_array()) jr::fail_type(value, "a sequence");
  Json out = Json::array();
  for (const Json& item : value) out.push_back(read_record(item, shape, faults));
  return out;
}

// Leaves the value out of a type or value fault (the expectation and the member's name stay).
template <typename Read>
Json read_with(Faults faults, Read read) {
  if (faults == Faults::AsRead) return read();
  try {
    return read();
  } catch (const JsonReadError& e) {
    if (is_value_fault(e.what())) jr::fail_with(json_shape_error_text(e.what()));
    throw;
  }
}

}  // namespace

Json read(const Json& value, const Shape& shape, Faults faults) {
  return read_with(faults, [&] { return read_record(value, shape, faults); });
}

Json read_list(const Json& value, const Shape& shape, Faults faults) {
  return read_with(faults, [&] { return read_records(value, shape, faults); });
}

}  // namespace orvane::json_record
