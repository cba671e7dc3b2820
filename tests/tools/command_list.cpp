// Prints the command table (names, run modes, argument keys) as JSON, for the front end's test of its
// command map. The build writes it to command-list.json in the build directory.
#include <iostream>

#include "app/command_table.h"

int main() {
  std::cout << orvane::command_table_json(orvane::command_table()).dump(2) << "\n";
  return 0;
}
