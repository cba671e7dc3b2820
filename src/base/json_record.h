#pragma once
// Records of the relay service described as tables of members, read strictly and rewritten for the
// front end. One reader serves every such record, so that aliases, duplicates, missing members,
// defaults and integer ranges fail the same way everywhere, with the usual deserializer wording
// (json_reader.h). The result is an object with the members' front-end names in table order; an
// optional member that is absent or null is written as null.
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"

namespace orvane::json_record {

enum class Kind {
  I64, I32, I16, I8, U32, U16,  // integers, range-checked: a fraction or an out-of-range value fails
  F64,                          // any JSON number, written as a floating-point number
  Bool,
  Text,
  TextList,
  IntMap,                       // object of texts to i64, written with its members sorted by name
  Record,                       // a nested record (`shape`)
  RecordList,                   // a list of nested records (`shape`)
};

enum class Presence {
  Required,   // must be present and not null
  Optional,   // absent or null: written as null
  Defaulted,  // absent: `fallback`; null is not accepted
};

struct Shape;

struct Field {
  // Accepted spellings of the member; the first is the one messages name. Two spellings in one
  // record fail as a duplicate.
  std::vector<std::string_view> names;
  std::string_view out;  // name written to the front end
  Kind kind;
  Presence presence = Presence::Required;
  Json fallback = nullptr;
  const Shape* shape = nullptr;
};

struct Shape {
  std::string_view name;  // "struct {name}" in type messages
  std::vector<Field> fields;
  // Whether the record may also come as an array of its members in table order.
  bool array_form = true;
  // A member the table does not name: ignored (the relay's records, which grow), or refused (a record
  // the page sends, whose misspelt member must not read as absent).
  json_reader::UnknownMembers unknown = json_reader::UnknownMembers::Ignore;
};

// How a fault reads. `AsRead`: the reader's own words, the value met included (command arguments,
// which the page itself sent). `NamedWithoutValues`: for records from outside that may hold secrets
// (an API key where a number belongs): "invalid type, expected i64 at field `id`", never the value.
enum class Faults { AsRead, NamedWithoutValues };

// Reads one record; throws JsonReadError.
Json read(const Json& value, const Shape& shape, Faults faults = Faults::AsRead);
// Reads a JSON array of records; anything else fails with "expected a sequence".
Json read_list(const Json& value, const Shape& shape, Faults faults = Faults::AsRead);

}  // namespace orvane::json_record
