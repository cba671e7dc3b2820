#pragma once
// What must be undone however this process ends, short of SIGKILL: the programs it started must not
// run on, and the private copies of another program's data it made (which may hold that program's
// keys) must not stay. Each piece registers one step; the steps run on an orderly quit, on SIGTERM,
// SIGINT or SIGHUP, and from the crash handler, so every step is async-signal-safe.
namespace orvane {

using ProcessEndStep = void (*)();

// Adds `step` once (adding it again changes nothing). Not for signal handlers.
void add_process_end_step(ProcessEndStep step);

// Runs every step added, in the order they were added. Async-signal-safe.
void run_process_end_steps();

// Makes SIGTERM, SIGINT and SIGHUP first run the steps and then end this process as they would have.
// A signal this process ignores, or handles already, is left as it is.
void run_process_end_steps_on_termination_signals();

}  // namespace orvane
