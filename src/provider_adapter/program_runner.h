#pragma once
// Runs another program the safe way for a quick question: argv only (no shell), stdin at end of
// input, a time limit after which the program and its children are killed, and a cap on what is kept
// of its output.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

struct ProgramOutput {
  bool started = false;     // false when the program could not be started (e.g. not found)
  bool exited = false;      // ended on its own, not by a signal or the time limit
  int exit_status = -1;
  std::string standard_output;  // at most the cap
  bool output_truncated = false;
  bool timed_out = false;

  bool succeeded() const { return started && exited && exit_status == 0 && !timed_out; }
};

// argv[0] without a "/" is looked up on the search path.
ProgramOutput run_program(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          size_t max_output = 1 << 20);

}  // namespace orvane
