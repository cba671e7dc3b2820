#pragma once
// One row of the command table: a command's name, how it runs, the argument keys its handler reads, the
// fields of the record it takes as `input`, and the handler. Apart from the table (app/command_table.h) so that a call can check its arguments
// against its row without the table, which names every handler.
#include <array>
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

// "inline", "task", "blocking".
std::string_view run_mode_text(RunMode mode);

}  // namespace orvane
