#include "base/json_record.h"

#include <map>
#include <string>

namespace orvane::json_record {

namespace jr = json_reader;

namespace {

std::string struct_name(const Shape& shape) { return "struct " + std::string(shape.name); }

Json read_value(const Json& value, const Field& field) {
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
      for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = jr::read_i64(it.value());
      Json out = Json::object();
      for (const auto& [name, number] : sorted) out[name] = number;
      return out;
    }
    case Kind::Record: return read(value, *field.shape);
    case Kind::RecordList: return read_list(value, *field.shape);
  }
  return nullptr;
}

Json read_member(const Json& value, const Field& field) {
  if (field.presence == Presence::Optional && value.is_null()) return nullptr;
  return read_value(value, field);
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

Json read_object(const Json& value, const Shape& shape) {
  const size_t count = shape.fields.size();
  std::vector<bool> seen(count, false);
  std::vector<Json> values(count);
  // Members are read in the order the document gives them, so the first fault met is the one reported;
  // missing members are judged afterwards, in table order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const int index = field_index(shape, it.key());
    if (index < 0) continue;
    const Field& field = shape.fields[static_cast<size_t>(index)];
    if (seen[static_cast<size_t>(index)]) jr::fail_with("duplicate field `" + std::string(field.names.front()) + "`");
    seen[static_cast<size_t>(index)] = true;
    values[static_cast<size_t>(index)] = read_member(it.value(), field);
  }
  Json out = Json::object();
  for (size_t i = 0; i < count; ++i) {
    const Field& field = shape.fields[i];
    if (!seen[i]) {
      if (field.presence == Presence::Required) {
        jr::fail_with("missing field `" + std::string(field.names.front()) + "`");
      }
      values[i] = field.presence == Presence::Defaulted ? field.fallback : Json(nullptr);
    }
    out[std::string(field.out)] = std::move(values[i]);
  }
  return out;
}

Json read_array(const Json& value, const Shape& shape) {
  const size_t count = shape.fields.size();
  Json out = Json::object();
  for (size_t i = 0; i < count; ++i) {
    const Field& field = shape.fields[i];
    if (i >= value.size()) {
      if (field.presence != Presence::Defaulted) {
        jr::fail_with("invalid length " + std::to_string(i) + ", expected " + struct_name(shape) + " with " +
                      std::to_string(count) + " elements");
      }
      out[std::string(field.out)] = field.fallback;
      continue;
    }
    out[std::string(field.out)] = read_member(value[i], field);
  }
  if (value.size() > count) {
    jr::fail_with("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  return out;
}

}  // namespace

Json read(const Json& value, const Shape& shape) {
  if (value.is_object()) return read_object(value, shape);
  if (value.is_array() && shape.array_form) return read_array(value, shape);
  jr::fail_type(value, struct_name(shape));
}

Json read_list(const Json& value, const Shape& shape) {
  if (!value.is_array()) jr::fail_type(value, "a sequence");
  Json out = Json::array();
  for (const Json& item : value) out.push_back(read(item, shape));
  return out;
}

}  // namespace orvane::json_record
