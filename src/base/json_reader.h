#pragma once
// Strict readers for JSON values, with the wording of the usual JSON deserializer messages
// ("invalid type: integer `3`, expected a string", "missing field `name`", ...). Used for command
// arguments and for the relay service's records. Every failure throws JsonReadError.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace orvane {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_reader {

// How a value is named in "invalid type" messages: string "x", integer `3`, floating point `3.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Json& value);
[[noreturn]] void fail_type(const Json& value, std::string_view expected);
// Any other reader failure, with its finished text.
[[noreturn]] void fail_with(const std::string& message);

std::string read_string(const Json& value);
// A string that may be null: none for null.
std::optional<std::string> read_optional_string(const Json& value);
bool read_bool(const Json& value);
int64_t read_i64(const Json& value);
uint64_t read_u64(const Json& value);
int32_t read_i32(const Json& value);
uint32_t read_u32(const Json& value);
int16_t read_i16(const Json& value);
uint16_t read_u16(const Json& value);
int8_t read_i8(const Json& value);
double read_f64(const Json& value);
std::vector<std::string> read_string_list(const Json& value);

// An enum whose variants carry no data: the variant's name as text, or a one-key object whose key is
// the name and whose value is null. Returns the index of the name in `names`.
size_t read_unit_enum(const Json& value, const std::vector<std::string_view>& names);

// What a record's reader does with a member it does not list. A record the page sends as a command
// argument refuses it, so that a misspelt field fails instead of reading as absent (a filter sent as no
// filter); a record another program or a newer version wrote (a stored session, a backup's manifest)
// ignores it.
enum class UnknownMembers { Ignore, Refuse };
// "未知字段 `{key}`：此版本的 {record} 没有这个字段".
[[noreturn]] void fail_unknown_member(std::string_view record_name, std::string_view key);

// A record given as an object or as an array of its fields in declaration order.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name, std::vector<std::string_view> fields,
               UnknownMembers unknown = UnknownMembers::Ignore);
  // The member, or nullptr when absent (an array form always has every field).
  const Json* find(std::string_view field) const;
  // The member; absent fails with "missing field `x`".
  const Json& require(std::string_view field) const;

 private:
  const Json& value_;
  std::vector<std::string_view> fields_;
};

}  // namespace json_reader
}  // namespace orvane
