#pragma once
// The crash log: one line per crash in logs/crash.log, rotated to crash.previous.log at 1 MiB.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::crash_log {

inline constexpr uintmax_t kRotateBytes = 1'048'576;

// Moves crash.log to crash.previous.log (replacing it) once crash.log has reached 1 MiB. Never fails.
void rotate(const std::filesystem::path& crash_log_path);

// "{time} panic captured; thread={name}; location={file:line}" with a line feed.
std::string format_line(std::string_view time, std::string_view thread_name, std::string_view location);

// Rotates, then appends one line for the current thread. Errors are ignored: the line is then lost.
// Safe to call from any thread (the crash hook writes its line the same way, without allocating).
void append(const std::filesystem::path& crash_log_path, std::string_view location);

// Appends "{time} {text}" as one line (line breaks in `text` become spaces): what start-up had to repair
// after a crash. Errors are ignored like `append`'s.
void append_note(const std::filesystem::path& crash_log_path, std::string_view text);

// "main" on the main thread, else the thread's own name, or "unnamed" for a thread never named.
std::string current_thread_name();

// Installs the process-wide crash hook: std::terminate and fatal signals append a line (location
// "unknown" unless known), run the process end steps (base/process_end_steps.h: the programs this
// process started end with it), then the previous handler runs. What the hook does on a fatal signal
// is only what a signal handler may do (system calls, no allocation, no lock, no time zone), so that a
// crash inside the allocator still dies with its line written. Rotates the log once first.
void install(const std::filesystem::path& crash_log_path);

// The log the crash hook writes to, once installed.
std::optional<std::filesystem::path> installed_path();

}  // namespace orvane::crash_log
