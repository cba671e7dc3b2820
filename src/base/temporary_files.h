#pragma once
// Our temporary files follow one naming rule, ".orvane-tmp-{process id}-{16 hexadecimal digits}",
// and are made next to the file they become. A process that dies in the middle of a write leaves its
// temporary file behind, and that file may hold a whole configuration with its key; so before it
// writes into a folder (and at start-up for every folder it writes to) the program removes the
// temporaries that earlier processes left there. Only names that follow the rule exactly are
// touched: nothing of the user's or of another program's, whatever its name looks like.
//
// "Earlier" is judged by the inode's change time, which no writer can set back (a writer may give
// its temporary file the old modification time before the rename), against the time this process
// started: a temporary of a write still running in this process is never taken for a leftover.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view kTemporaryFilePrefix = ".orvane-tmp-";

// A fresh name by the rule, for this process.
std::string new_temporary_file_name();

// Whether `name` (a file name, no folder) follows the rule.
bool is_temporary_file_name(std::string_view name);

// Whether `name` is a temporary file name of an earlier version of this program, made before the rule
// above: ".{target name}.tmp-{16 hexadecimal digits}" (configuration, settings and backup writes) and
// ".orvane-rewrite-{6 letters or digits}" (Codex session rewrites). Such leftovers may hold a key or
// conversation text just the same, so they are removed with ours.
bool is_earlier_version_temporary_file_name(std::string_view name);

// When this process started, by the clock the file system stamps change times with.
std::chrono::system_clock::time_point process_start_time();

// Removes from `dir` (not its subfolders) every regular file or symbolic link whose name follows the
// rule (or an earlier version's) and whose change time is before `older_than`. Never fails: a folder that is missing or cannot
// be listed, and an entry that cannot be removed, are passed over, so start-up and the write that
// asked go on. Answers how many were removed.
size_t remove_stale_temporaries(const std::filesystem::path& dir,
                                std::chrono::system_clock::time_point older_than = process_start_time());

}  // namespace orvane
