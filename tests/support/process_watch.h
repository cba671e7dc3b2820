#pragma once
// Looking at processes a test started, or had started for it, without racing them: waits are for a
// state, with a generous limit for a busy machine.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// Asks `done` until it says yes or `limit` has passed; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Ended: no such process, or one that has ended and waits to be reaped by someone else.
bool process_ended(pid_t pid);

// The name the kernel keeps for the process (at most 15 bytes), or nullopt once it has gone.
std::optional<std::string> process_name(pid_t pid);

// The pid a program writes into `file` (a number and a line feed), once it is there.
std::optional<pid_t> wait_for_pid_file(const std::filesystem::path& file);

// A program (argv of "sh -c ...") that hangs with a child of its own: the child writes its pid into
// "child.pid" in `dir`, then the program writes its own into "program.pid" and becomes `sleep 300`.
std::vector<std::string> hanging_program_with_child(const std::filesystem::path& dir);

struct ProgramFamily {
  pid_t program = -1;
  pid_t child = -1;
};

// The pids hanging_program_with_child wrote into `dir`, once both are there (-1 for one that never came).
ProgramFamily wait_for_program_family(const std::filesystem::path& dir);

// Waits for the program and its child to end; false when one of them is still there after `limit`.
bool program_family_ended(const ProgramFamily& family, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Kills what is left of the family: the clean-up of a test that failed.
void kill_program_family(const ProgramFamily& family);

// Starts `argv` so that this process is not among its ancestors (as if the user had started it),
// with its output sent nowhere; its pid. End it with ::kill: it is not this process's to reap.
pid_t start_outside(const std::vector<std::string>& argv);

}  // namespace orvane::testing
