#pragma once
// Runs another program the safe way: argv only (no shell), standard input at its end at once, both
// output streams read together so that the program never blocks on a full pipe, a cap on what is kept
// of each, and a time limit after which the program and everything it started (its process group) are
// killed. Once the program itself has ended, whatever it left running in its group is killed too, and
// the program gets SIGKILL should this process end first (see base/started_programs.h).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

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

// A program started and not yet waited for: it runs while the caller does other work, and `finish`
// reads its output and waits for it as run_program does, within the time limit counted from the
// start. Finish it on the thread that started it (the kernel's parent-death signal follows that
// thread). One dropped unfinished is killed with its group and reaped.
class StartedProgram {
 public:
  explicit StartedProgram(const ProgramRequest& request);
  StartedProgram(StartedProgram&& other) noexcept;
  StartedProgram& operator=(StartedProgram&&) = delete;
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram();

  // Asked once; a second call answers as a program that could not be started.
  ProgramOutput finish();

 private:
  pid_t pid_ = -1;  // -1: not started, or finished
  // The read ends of the program's output streams, until finished.
  UniqueFd out_;
  UniqueFd err_;
  int start_error_ = 0;
  size_t max_output_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

inline ProgramOutput run_program(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds time_limit = std::chrono::seconds(10),
                                 size_t max_output = 1 << 20) {
  return run_program(ProgramRequest{argv, {}, time_limit, max_output});
}

}  // namespace orvane
