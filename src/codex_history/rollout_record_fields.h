#pragma once
// The few members of a rollout record that the history scan needs, found by one pass over the JSON
// text instead of building the whole document: a session_meta line carries some 20 KB of instructions
// that would otherwise be copied into a tree only to read three short texts.
// The pass checks the whole line's syntax, so a line it accepts is one the full parser accepts with
// the same member values (the last of duplicate keys wins, as there). Where it cannot be sure (an
// escape in a key or a wanted value, a number it does not read, deep nesting, a byte-order mark) it
// answers nothing and the caller parses the line fully.
#include <optional>
#include <string_view>

namespace orvane {

struct RolloutRecordFields {
  // The line is one valid JSON value that is an object; when false, nothing else is set.
  bool object = false;
  // Top-level "type" when it is a string.
  std::optional<std::string_view> type;
  // Top-level "payload" is an object; the members below are its own, each when it is a string.
  bool payload_object = false;
  std::optional<std::string_view> payload_type;
  std::optional<std::string_view> id;
  std::optional<std::string_view> cwd;
  std::optional<std::string_view> model_provider;
};

// The texts point into `body`. nullopt: not sure, parse fully.
std::optional<RolloutRecordFields> scan_rollout_record(std::string_view body);

}  // namespace orvane
