#pragma once
// File operations that run the real system calls with test hooks around them, to fail or tamper at
// a chosen step of an atomic write (tests run as root, so permissions cannot make writes fail).
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/file_operations.h"

namespace orvane::testing {

class ScriptedFileOperations : public FileOperations {
 public:
  using PathHook = std::function<void(const std::filesystem::path& target)>;

  // Before the temporary file is renamed over `target`; throw to fail that write.
  PathHook before_rename;
  // After the rename succeeded (for example to change the file behind the writer's back).
  PathHook after_rename;
  // Before a file is removed; throw to fail the removal.
  PathHook before_remove;

  // Completed renames per target path.
  std::map<std::filesystem::path, int> renames;

  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void remove_file(const std::filesystem::path& path) override;
};

// A full disk, as a write on a descriptor reports it (the writer names the file).
[[noreturn]] void fail_as_disk_full();

}  // namespace orvane::testing
