#pragma once
// Runs another program the safe way: argv only (no shell), standard input at its end at once, both
// output streams read together so that the program never blocks on a full pipe, a cap on what is kept
// of each, and a time limit after which the program and everything it started (its process group) are
// killed.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

struct ProgramRequest {
  // argv[0] without a "/" is looked up on the search path.
  std::vector<std::string> argv;
  // Set in the program's environment on top of this process's own, replacing same-named variables.
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::milliseconds time_limit = std::chrono::seconds(10);
  // Bytes kept of each output stream; the rest is read and dropped.
  size_t max_output = 1 << 20;
};

struct ProgramOutput {
  bool started = false;  // false when the program could not be started (e.g. not found)
  int start_error = 0;   // errno of a failed start
  bool exited = false;   // ended on its own, not by a signal or the time limit
  int exit_status = -1;
  std::string standard_output;  // at most the cap
  std::string standard_error;   // at most the cap
  bool output_truncated = false;
  bool timed_out = false;

  bool succeeded() const { return started && exited && exit_status == 0 && !timed_out; }
};

ProgramOutput run_program(const ProgramRequest& request);

inline ProgramOutput run_program(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds time_limit = std::chrono::seconds(10),
                                 size_t max_output = 1 << 20) {
  return run_program(ProgramRequest{argv, {}, time_limit, max_output});
}

}  // namespace orvane
