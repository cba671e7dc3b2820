#include "codex_history/rollout_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/atomic_write.h"
#include "codex_history/line_reader.h"
#include "codex_history/rollout_scan.h"
#include "base/sha256.h"
#include "base/unique_fd.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The rewrite goes through the shared atomic writer: a temporary file beside the target, with the
// file's mode and modification time before the rename, and the directory synced after it. The folder
// is Codex's own and keeps its mode. The temporary file's name never matches "rollout-*.jsonl", so
// neither Codex nor a scan takes it for a session.
AtomicWriteOptions keep_mode_and_time(mode_t mode, const std::optional<FileTime>& modified) {
  AtomicWriteOptions options{.mode = mode, .modified = std::nullopt, .own_parent = false};
  if (modified) {
    options.modified = timespec{static_cast<time_t>(modified->seconds), static_cast<long>(modified->nanoseconds)};
  }
  return options;
}

std::string digest_of_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw FileError(errno, path);
  Sha256Stream digest;
  std::string block(64 * 1024, '\0');
  while (true) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, path);
    }
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<size_t>(n)));
  }
  return digest.finish_hex();
}

}  // namespace

std::string apply_session_line_changes(const fs::path& path, const std::vector<LineChangeRecord>& changes,
                                       RewriteDirection direction, SegmentStore& store,
                                       const std::string& expected_before,
                                       const std::optional<std::string>& expected_after,
                                       const std::optional<FileTime>& modified, FileOperations& ops) {
  if (!path.has_parent_path() || !path.has_relative_path()) throw message_error("会话文件路径缺少父目录");
  const std::string shown = path.string();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw FileError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(errno, path);
  AtomicFileWriter temp(path, keep_mode_and_time(info.st_mode & 07777, modified), ops);

  LineReader reader(fd.get());
  Sha256Stream old_digest;
  Sha256Stream new_digest;
  std::string line;
  size_t next = 0;
  for (uint64_t index = 0; reader.next(line); ++index) {
    old_digest.update(line);
    if (next < changes.size() && changes[next].index == index) {
      const auto& change = changes[next];
      const bool migrate = direction == RewriteDirection::Migrate;
      const auto changed = [&] { return message_error(fmt::format("{} 的 session_meta 已发生变化，已拒绝覆盖", shown)); };
      if (sha256_hex(line) != (migrate ? change.original_digest : change.migrated_digest)) throw changed();
      if (migrate) {
        line = change.migrated ? store.get(*change.migrated) : migrate_session_meta_line(line, kHistoryTargetProvider);
      } else {
        if (!change.original) throw AppError::io("未保留原始 session_meta 文本");
        line = store.get(*change.original);
      }
      // The text written is the one recorded: a stored text that was damaged, or a rewrite that came
      // out differently, stops here.
      if (sha256_hex(line) != (migrate ? change.migrated_digest : change.original_digest)) throw changed();
      ++next;
    }
    temp.write(line);
    new_digest.update(line);
  }
  if (next < changes.size()) throw message_error(fmt::format("{} 的 session_meta 行号已发生变化，已拒绝覆盖", shown));
  if (old_digest.finish_hex() != expected_before) {
    throw message_error(fmt::format("{} 在写入前发生变化，请重新扫描", shown));
  }
  std::string digest = new_digest.finish_hex();
  if (expected_after && digest != *expected_after) {
    throw message_error(fmt::format("{} 的目标内容指纹不匹配，已拒绝覆盖", shown));
  }
  if (digest_of_file(path) != expected_before) {
    throw message_error(fmt::format("{} 在原子替换前再次发生变化，请重新扫描", shown));
  }
  try {
    temp.commit();
  } catch (const AppError& failure) {
    if (temp.replaced()) throw ReplacedWithoutFolderSync(failure, digest);
    throw;
  }
  return digest;
}

void write_global_state_guarded(const fs::path& path, const std::string& expected_text, std::string_view new_text,
                                const std::optional<FileTime>& modified, std::string_view refusal,
                                FileOperations& ops) {
  if (!path.has_parent_path() || !path.has_relative_path()) throw message_error("会话文件路径缺少父目录");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw FileError(errno, path);
  AtomicFileWriter temp(path, keep_mode_and_time(info.st_mode & 07777, modified), ops);
  temp.write(new_text);
  // Codex may have saved the file since it was read: checked last, right before the rename.
  if (digest_of_file(path) != sha256_hex(expected_text)) throw message_error(std::string(refusal));
  try {
    temp.commit();
  } catch (const AppError& failure) {
    if (temp.replaced()) throw ReplacedWithoutFolderSync(failure, sha256_hex(new_text));
    throw;
  }
}

}  // namespace orvane
