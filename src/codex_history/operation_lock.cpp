#include "codex_history/operation_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/app_error.h"
#include "base/file_error.h"

namespace orvane {

namespace fs = std::filesystem;

void OperationLock::release() noexcept {
  if (!fd_.valid()) return;
  // The file is deleted while the lock is still held: whoever locks the old file afterwards finds that
  // it is no longer the one at the path and starts over, so two holders can never coexist.
  ::unlink(path_.c_str());
  ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

namespace {

// A holder may delete the file between our open and our lock; a few fresh attempts cover that without
// ever waiting for a holder.
constexpr int kReopenAttempts = 5;

OperationLock acquire_lock(const fs::path& codex_home, const char* file_name, std::string_view busy_message) {
  const fs::path dir = codex_home / "tmp";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw FileError(ec.value(), dir);
  const fs::path path = dir / file_name;
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    // Close-on-exec: the `pgrep` and `codex` children must not inherit the lock.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) throw FileError(errno, path);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) throw message_error(busy_message);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      return OperationLock(path, std::move(fd));
    }
    // We locked a file that its previous holder has already deleted.
    ::flock(fd.get(), LOCK_UN);
  }
  throw message_error(busy_message);
}

}  // namespace

OperationLock acquire_storage_lock(const fs::path& codex_home) {
  return acquire_lock(codex_home, "zelk-storage-manager.lock", "已有 Codex 存储管理操作正在执行");
}

OperationLock acquire_history_migration_lock(const fs::path& codex_home) {
  return acquire_lock(codex_home, "zelk-history-migration.lock", "已有会话迁移正在执行");
}

}  // namespace orvane
