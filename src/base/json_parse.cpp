/*
 * Parses JSON text into either key order while capping nesting at kJsonMaxDepth. A SAX handler
 * wraps the library's tree builder, counts open containers and records why and where parsing
 * stopped. `parse_limited` turns that record into a JsonParseError whose text gives a kind and a
 * line and column, but no piece of the input. The try_ forms return nothing for such errors, and
 * `limit_json_depth` applies the same cap to parses that use the library's callback.
 */
#include "base/json_parse.h"

#include <fmt/format.h>

#include "base/json_error_text.h"
#include "base/text_position.h"

namespace orvane {
namespace {

JsonParseError too_deep() {
  return JsonParseError(JsonParseError::Kind::TooDeep, fmt::format("JSON nested deeper than {} levels", kJsonMaxDepth));
}

// The library's own tree builder with a count of open arrays and objects; parsing stops at the first
// container past the limit, before the tree grows any deeper.
template <typename J>
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(J& result) : builder_(result, false) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(typename J::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(typename J::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(typename J::number_float_t value, const typename J::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(typename J::string_t& value) { return builder_.string(value); }
  bool binary(typename J::binary_t& value) { return builder_.binary(value); }
  bool key(typename J::string_t& value) { return builder_.key(value); }
  // The depth check runs before the builder opens the container, so a container that is too deep
  // never enters the tree.
  bool start_object(std::size_t elements) { return enter() && builder_.start_object(elements); }
  bool end_object() {
    // Closing a container gives back its level, so sibling containers do not add up.
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t elements) { return enter() && builder_.start_array(elements); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t byte, const std::string& token, const Exception& error) {
    // In `{"a": 1e999}` the parser reports byte 11, the last 9. The token "1e999" has 5
    // characters, so 11 - 5 + 1 = 7, the byte of its leading 1.
    failure_ = error.id == 406 ? JsonParseError::Kind::NumberOutOfRange : JsonParseError::Kind::Syntax;
    // A number is reported where it starts; the parser counts to its last character.
    failure_byte_ = failure_ == JsonParseError::Kind::NumberOutOfRange && byte > token.size() ? byte - token.size() + 1
                                                                                              : byte;
    // Returning false makes sax_parse stop and return false.
    return false;
  }

  std::optional<JsonParseError::Kind> failure() const { return failure_; }
  std::size_t failure_byte() const { return failure_byte_; }

 private:
  bool enter() {
    // Depth counts this container too: the kJsonMaxDepth-th level is accepted and the next one is
    // refused.
    if (++depth_ <= kJsonMaxDepth) return true;
    failure_ = JsonParseError::Kind::TooDeep;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<J> builder_;
  std::size_t depth_ = 0;
  std::optional<JsonParseError::Kind> failure_;
  std::size_t failure_byte_ = 0;
};

template <typename J>
J parse_limited(std::string_view text) {
  J result;
  DepthLimitedBuilder<J> builder(result);
  bool complete = false;
  try {
    complete = J::sax_parse(text, &builder);
  } catch (const nlohmann::json::exception&) {
    // The tree builder's own limits (a container too large to allocate): no JSON this program takes.
    throw JsonParseError(JsonParseError::Kind::Syntax, "invalid JSON");
  }
  if (complete && !builder.failure()) return result;
  // A stop without a recorded kind is reported as a syntax error.
  switch (builder.failure().value_or(JsonParseError::Kind::Syntax)) {
    case JsonParseError::Kind::TooDeep:
      throw too_deep();
    case JsonParseError::Kind::NumberOutOfRange: {
      const size_t byte = builder.failure_byte();
      // The recorded byte is 1-based, while text_position takes a 0-based offset.
      const auto position = text_position(text, byte > 0 ? byte - 1 : 0);
      throw JsonParseError(JsonParseError::Kind::NumberOutOfRange,
                           fmt::format("number out of range at line {} column {}", position.line, position.column),
                           byte);
    }
    case JsonParseError::Kind::Syntax:
      break;
  }
  // json_syntax_error_text also tells a text that ended early apart from one with a bad character.
  throw JsonParseError(JsonParseError::Kind::Syntax, json_syntax_error_text(text, builder.failure_byte()),
                       builder.failure_byte());
}

template <typename J>
std::optional<J> try_parse_limited(std::string_view text) {
  // Only JsonParseError becomes an empty result; any other exception passes through.
  try {
    return parse_limited<J>(text);
  } catch (const JsonParseError&) {
    return std::nullopt;
  }
}

}  // namespace

void limit_json_depth(int depth, Json::parse_event_t event) {
  // The callback's depth counts the containers already open around the one that starts.
  const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
  // Inside kJsonMaxDepth open containers, a new one would be one level past the cap, which matches
  // `enter`'s count.
  if (opens && static_cast<size_t>(depth) >= kJsonMaxDepth) throw too_deep();
}

Json parse_json(std::string_view text) { return parse_limited<Json>(text); }
SortedJson parse_sorted_json(std::string_view text) { return parse_limited<SortedJson>(text); }
std::optional<Json> try_parse_json(std::string_view text) { return try_parse_limited<Json>(text); }
std::optional<SortedJson> try_parse_sorted_json(std::string_view text) { return try_parse_limited<SortedJson>(text); }

}  // namespace orvane
