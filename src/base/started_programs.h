#pragma once
// The programs this process has started and not yet reaped, each in a process group of its own, so
// that they and whatever they started end with this process: on an orderly quit, and on SIGTERM,
// SIGINT or SIGHUP. (Where this process is killed outright, each program still gets SIGKILL from the
// kernel, which the program runner asks for as its parent-death signal.)
#include <sys/types.h>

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

// Makes SIGTERM, SIGINT and SIGHUP first end the started programs and then end this process as they
// would have. A signal this process ignores, or handles already, is left as it is.
void end_started_programs_on_termination_signals();

}  // namespace orvane
