#include "base/atomic_write.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/temporary_files.h"
#include "base/text.h"

namespace orvane {

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Creates a temporary file named by our rule in `dir` exclusively; retries the rare name collision.
UniqueFd create_temp_file(FileOperations& ops, const std::filesystem::path& dir, std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp_path = dir / new_temporary_file_name();
    UniqueFd fd = ops.create_new_file(temp_path, kPrivateFileMode);
    if (fd.valid()) return fd;
  }
  throw FileError(EEXIST, {});
}

// A failure on the temporary file or its descriptor is reported about the file being written: the
// temporary name means nothing to the user.
FileError about_target(const FileError& e, const std::filesystem::path& target, const std::filesystem::path& temp_path) {
  return e.path().empty() || e.path() == temp_path ? e.for_path(target) : e;
}

}  // namespace

constexpr size_t kWriteBuffer = 1 << 20;

std::filesystem::path resolve_write_target(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return path;
    throw FileError(errno, path);
  }
  if (!S_ISLNK(info.st_mode)) return path;
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error == std::errc::no_such_file_or_directory) {
    throw message_error(fmt::format("{} 是指向不存在位置的符号链接，已停止写入；请修复或删除该链接后重试",
                                    utf8_lossy(path.string())));
  }
  if (error) throw FileError(error.value(), path);
  return target;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, std::optional<mode_t> mode,
                                   FileOperations& ops)
    : AtomicFileWriter(path, AtomicWriteOptions{.mode = mode}, ops) {}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, const AtomicWriteOptions& options,
                                   FileOperations& ops)
    : options_(options), ops_(ops) {
  const std::filesystem::path own_parent = path.parent_path();
  if (!path.has_filename() || own_parent.empty() || own_parent == path) throw message_error(kPathWithoutParent);
  // Through a link, the file it leads to is replaced next to itself; that folder is the user's own
  // (a dotfiles checkout) and keeps its mode, while the folder holding the link is tightened as always.
  path_ = resolve_write_target(path);
  if (options_.own_parent) {
    ops_.create_directories(own_parent);
    ops_.set_mode(own_parent, kPrivateDirMode);
  }
  // What an earlier process left half-written here goes before this write adds its own file.
  ops_.remove_stale_temporaries(path_.parent_path());
  try {
    fd_ = create_temp_file(ops_, path_.parent_path(), temp_path_);
  } catch (const FileError& e) {
    throw about_target(e, path_, temp_path_);
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) discard();
}

void AtomicFileWriter::discard() noexcept {
  done_ = true;
  if (fd_.valid()) {
    try {
      ops_.close_file(std::move(fd_));
    } catch (const AppError&) {  // the first failure is the one reported
    }
  }
  try {
    ops_.remove_file(temp_path_);
  } catch (const AppError&) {
  }
}

void AtomicFileWriter::flush() {
  if (buffer_.empty()) return;
  ops_.write_all(fd_.get(), buffer_);
  buffer_.clear();
}

void AtomicFileWriter::write(std::string_view bytes) {
  try {
    if (buffer_.size() + bytes.size() <= kWriteBuffer) {
      if (buffer_.capacity() == 0) buffer_.reserve(std::min(kWriteBuffer, std::max<size_t>(bytes.size(), 4096)));
      buffer_.append(bytes);
      return;
    }
    flush();
    if (bytes.size() >= kWriteBuffer) {
      ops_.write_all(fd_.get(), bytes);
    } else {
      buffer_.reserve(kWriteBuffer);
      buffer_.append(bytes);
    }
  } catch (const FileError& e) {
    discard();
    throw about_target(e, path_, temp_path_);
  } catch (...) {
    discard();
    throw;
  }
}

void AtomicFileWriter::commit() {
  try {
    flush();
    if (options_.modified) {
      try {
        ops_.set_file_modified_time(fd_.get(), *options_.modified);
      } catch (const AppError&) {  // the bytes are what matters; the time is kept where it can be
      }
    }
    if (options_.mode) ops_.set_file_mode(fd_.get(), *options_.mode);
    // Synced after the mode and time, so that they reach the disk with the contents.
    ops_.sync_file(fd_.get());
    ops_.close_file(std::move(fd_));
    ops_.rename(temp_path_, path_);
  } catch (const FileError& e) {
    discard();
    throw about_target(e, path_, temp_path_);
  } catch (...) {
    discard();
    throw;
  }
  done_ = true;
  // The new contents are in place; make the rename itself survive a crash.
  ops_.sync_directory(path_.parent_path());
}

void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           std::optional<mode_t> mode, FileOperations& ops) {
  AtomicFileWriter writer(path, mode, ops);
  writer.write(contents);
  writer.commit();
}

void write_owner_only_file(const std::filesystem::path& path, std::string_view contents, FileOperations& ops) {
  write_file_atomically(path, contents, kPrivateFileMode, ops);
}

}  // namespace orvane
