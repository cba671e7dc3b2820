#pragma once
// The front end's commands: for each name, how it runs, the argument keys its handler reads (in the
// order it reads them), the fields of the record it takes as `input`, and the handler itself. The
// table is the one list of commands: the dispatcher looks names up in it (and refuses an argument key
// that a command's row does not list), and the build writes it out for the front end's command map.
#include <span>
#include <string_view>

#include "app/command_spec.h"
#include "base/json.h"

namespace orvane {

// All commands, in the order in which the dispatcher compares names.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup in table order; nullptr when the name is not in `table`.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// The table as the front end's command map is checked against: names, run modes, argument keys and the
// input record's name and fields (under "input", for the commands that take one).
Json command_table_json(std::span<const CommandSpec> table);

}  // namespace orvane
