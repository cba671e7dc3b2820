#pragma once
// The programs this process has started and not yet reaped, each in a process group of its own, so
// that they and whatever they started end with this process: on an orderly quit, on SIGTERM, SIGINT
// or SIGHUP, and on a crash (see base/process_end_steps.h). Where this process is killed outright,
// each program still gets SIGKILL from the kernel, which the program runner asks for as its
// parent-death signal; what that program started stays in its group, and a record in the
// application's data folder lets the next start find that group and end it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

// Notes the process group of a program just started; false when the program must not run because
// this process is ending (the caller then ends it at once).
bool remember_started_group(pid_t group);

// Drops a group, before its leader is reaped (while its id still cannot name another group).
void forget_started_group(pid_t group);

// Kills every remembered group and refuses programs started from now on. Safe in a signal handler.
void end_started_programs();

// Whether end_started_programs has run: no program may be started any more.
bool started_programs_ending();

// Makes SIGTERM, SIGINT and SIGHUP end the started programs (and run the other process end steps)
// and then end this process as they would have.
void end_started_programs_on_termination_signals();

// The environment variable every program started from here carries, with a random value of this
// run: what is left of a group once its leader has gone is told apart by it.
inline constexpr const char* kStartedProgramOwnerVariable = "ORVANE_PROGRAM_OWNER";

// Gives this run its value of kStartedProgramOwnerVariable, in this process's environment, so that
// everything it starts inherits it. It sets an environment variable: call it first thing, before any
// other thread runs.
void mark_started_programs_environment();

// Ends the process groups that the run which kept `record` last left running, each only when it is
// still the group that run started: same boot of the machine, and its leader with the start time
// recorded, or (its leader gone) a member carrying that run's mark. A group whose number another
// program took since is left alone. Answers one line per group found, for the crash log.
std::vector<std::string> end_programs_left_running(const std::filesystem::path& record);

// From now on keeps in `record` (one small file, made anew here) the groups started and not yet
// reaped, with their leaders' start times, the boot id and this run's mark (the value of
// kStartedProgramOwnerVariable in this process's environment). Each change writes one
// fixed-size line in place, without a flush to the disk: after a power cut the boot id differs and
// the record is void anyway. False when the file cannot be written (programs still run, unrecorded).
bool keep_record_of_started_programs(const std::filesystem::path& record);

}  // namespace orvane
