#pragma once
// The front end's commands: their names in dispatch order, how each runs, and the handlers that the
// modules attach as they are built. A name without a handler is unknown to the page.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

class CommandCall;

enum class RunMode { Inline, Task, BlockingTask };

using CommandHandler = std::function<Json(CommandCall&)>;

struct CommandSpec {
  std::string_view name;
  RunMode mode;
};

// All commands, in the order in which the dispatcher compares names.
std::span<const CommandSpec> command_specs();

class CommandRegistry {
 public:
  CommandRegistry();
  // Attaches the handler of a listed command. Throws std::logic_error for a name not in the table or
  // one that already has a handler.
  void define(std::string_view name, CommandHandler handler);

  struct Entry {
    const CommandSpec* spec;
    const CommandHandler* handler;
  };
  // Exact, case-sensitive lookup in table order; empty when the name is unknown or not yet built.
  std::optional<Entry> find(std::string_view name) const;

 private:
  std::vector<CommandHandler> handlers_;
};

}  // namespace orvane
