#pragma once
// The folder a private copy of another program's data lives in while it is read. Such a copy may hold
// that program's secrets (CC Switch keeps API keys in its database, in plain text), so the folder must
// not outlive its use: it is removed with its object, when this process ends by quitting, by SIGTERM,
// SIGINT or SIGHUP, or by a crash (a process end step, base/process_end_steps.h), and, where the
// process was killed outright, by the next start, which finds it abandoned.
//
// Abandoned is told by a lock, not by a process id that may have been reused: the folder holds a file
// "owner.lock" on which its maker holds an exclusive flock for as long as the folder is in use, and
// the kernel drops that lock when the maker dies, however it dies. A folder whose lock can be taken
// has no owner left. Removal is relative to the folder opened without following links: only the
// files in it go (a link as a link), never a folder inside it or anything a link leads to.
#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/unique_fd.h"

namespace orvane {

class PrivateCopyFolder {
 public:
  // Makes a new folder "orvane-read-XXXXXX" (mode 0700) below `parent` and takes its lock. Throws
  // FileError naming `parent` when that fails.
  static PrivateCopyFolder make(const std::filesystem::path& parent);

  PrivateCopyFolder(PrivateCopyFolder&& other) noexcept;
  PrivateCopyFolder& operator=(PrivateCopyFolder&&) = delete;
  PrivateCopyFolder(const PrivateCopyFolder&) = delete;
  PrivateCopyFolder& operator=(const PrivateCopyFolder&) = delete;
  // Removes the folder with the files in it.
  ~PrivateCopyFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  PrivateCopyFolder() = default;
  std::filesystem::path path_;
  UniqueFd parent_fd_;
  UniqueFd folder_fd_;
  UniqueFd lock_fd_;
  int slot_ = -1;  // its place among the folders the process end step removes; -1 when none was free
};

// Where private copies go by default: $XDG_RUNTIME_DIR (the user's own folder in memory, so that a
// copy never reaches a disk) when it names a folder, else the system's temporary folder.
std::filesystem::path default_private_copy_parent();

// Every folder a private copy may have been made in by default, whatever the environment was then:
// the runtime folder (when there is one) and the temporary folder.
std::vector<std::filesystem::path> private_copy_parents();

// Removes from `parent` (not below) the private copy folders that no running process owns: those
// whose lock can be taken, and those without a lock file (made by an earlier version, or left by a
// maker that died before taking it) last changed a minute or more ago. Only folders of this user
// named by the rule, entered without following a link; a folder that still holds something other
// than files stays. Never fails; answers how many folders were removed.
size_t remove_abandoned_private_copies(const std::filesystem::path& parent);

// Removes every private copy folder of this process now. Async-signal-safe: a process end step.
void remove_private_copies();

}  // namespace orvane
