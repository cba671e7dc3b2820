#pragma once
// Operation locks of the Codex maintenance: one lock file per family of operations in the `tmp`
// directory of the Codex home, held with an exclusive, non-blocking advisory lock. A second operation
// of the same family fails at once with the family's busy message.
#include <filesystem>

#include "base/unique_fd.h"

namespace orvane {

class OperationLock {
 public:
  OperationLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  OperationLock(OperationLock&& other) noexcept : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {}
  OperationLock& operator=(OperationLock&&) = delete;
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  // Releases the lock on every path that did not release it explicitly.
  ~OperationLock() { release(); }

  // Deletes the lock file, then unlocks and closes it. Never fails; runs once.
  void release() noexcept;
  const std::filesystem::path& path() const { return path_; }
  bool held() const { return fd_.valid(); }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

// "zelk-storage-manager.lock": busy "已有 Codex 存储管理操作正在执行".
OperationLock acquire_storage_lock(const std::filesystem::path& codex_home);
// "zelk-history-migration.lock": busy "已有会话迁移正在执行".
OperationLock acquire_history_migration_lock(const std::filesystem::path& codex_home);
inline void release_operation_lock(OperationLock& lock) { lock.release(); }

}  // namespace orvane
