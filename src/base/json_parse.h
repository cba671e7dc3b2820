#pragma once
// The one JSON parser for text from outside the program (the page, the relay service, the tools' files,
// Codex rollouts, backups). Copying, printing and comparing a parsed value recurse once per level of
// nesting, so a document nested deep enough would overflow the stack later on; the depth is therefore
// limited while parsing. No library exception leaves these functions.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

// Far deeper than any record this program reads, far shallower than what exhausts a thread's stack.
inline constexpr size_t kJsonMaxDepth = 512;

// Why a text was refused. The message names the kind of fault and where it is, never a piece of the
// text, so it may be shown for JSON that holds secrets.
class JsonParseError : public std::runtime_error {
 public:
  enum class Kind {
    Syntax,            // not JSON at all
    TooDeep,           // arrays and objects nested deeper than kJsonMaxDepth
    NumberOutOfRange,  // a number no double can hold, like 1e400
  };
  JsonParseError(Kind kind, const std::string& message, size_t byte = 0)
      : std::runtime_error(message), kind_(kind), byte_(byte) {}
  Kind kind() const { return kind_; }
  // The parser's 1-based byte count at the fault; 0 when it has none (TooDeep).
  size_t byte() const { return byte_; }

 private:
  Kind kind_;
  size_t byte_;
};

// Throw JsonParseError.
Json parse_json(std::string_view text);
SortedJson parse_sorted_json(std::string_view text);

// None for any text parse_json refuses.
std::optional<Json> try_parse_json(std::string_view text);
std::optional<SortedJson> try_parse_sorted_json(std::string_view text);

// For a parser callback of a parse that cannot go through the functions above (one that reads a
// stream and takes records out as they complete): throws JsonParseError TooDeep when an array or an
// object opens past the limit. `depth` is the callback's own.
void limit_json_depth(int depth, Json::parse_event_t event);

}  // namespace orvane
