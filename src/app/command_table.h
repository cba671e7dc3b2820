#pragma once
// The front end's commands: for each name, how it runs, the argument keys its handler reads (in the
// order it reads them), the fields of the record it takes as `input`, and the handler itself. The
// table is the one list of commands: the dispatcher looks names up in it (and refuses an argument key
// that a command's row does not list), and the build writes it out for the front end's command map.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

class CommandCall;

enum class RunMode { Inline, Task, BlockingTask };

using CommandHandler = Json (*)(CommandCall&);
// A handler that writes its answer as JSON text itself: for answers of thousands of records, which as a
// tree would cost more to build, print and free than the work that found them.
using CommandTextHandler = std::string (*)(CommandCall&);

// The record a command takes under its argument `input`: its name and its fields, as its reader
// reads them (the reader refuses any other field).
struct InputRecord {
  std::string_view name;
  std::span<const std::string_view> fields;
};

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  // Up to three keys; the unused places stay empty.
  std::array<std::string_view, 3> arguments;
  // Exactly one of the two is set.
  CommandHandler handler;
  CommandTextHandler text_handler = nullptr;
  const InputRecord* input = nullptr;

  // The argument keys without the empty places.
  std::span<const std::string_view> argument_keys() const;
  bool declares(std::string_view key) const;
};

// All commands, in the order in which the dispatcher compares names.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup in table order; nullptr when the name is not in `table`.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// "inline", "task", "blocking".
std::string_view run_mode_text(RunMode mode);

// The table as the front end's command map is checked against: names, run modes, argument keys and the
// input record's name and fields (under "input", for the commands that take one).
Json command_table_json(std::span<const CommandSpec> table);

}  // namespace orvane
