#include "base/atomic_write.h"

#include <algorithm>
#include <cerrno>

#include "base/app_error.h"
#include "base/os_random.h"

namespace orvane {

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Creates "{dir}/.{name}.tmp-{random}" exclusively; retries the rare name collision.
int create_temp_file(FileOperations& ops, const std::filesystem::path& dir, const std::string& name,
                     std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp_path = dir / ("." + name + ".tmp-" + os_random_hex(8));
    const int fd = ops.create_new_file(temp_path, kPrivateFileMode);
    if (fd >= 0) return fd;
  }
  throw AppError::io_errno(EEXIST);
}

}  // namespace

constexpr size_t kWriteBuffer = 1 << 20;

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path, std::optional<mode_t> mode,
                                   FileOperations& ops)
    : path_(path), mode_(mode), ops_(ops) {
  const std::filesystem::path parent = path.parent_path();
  if (!path.has_filename() || parent.empty() || parent == path) throw message_error(kPathWithoutParent);
  ops_.create_directories(parent);
  ops_.set_mode(parent, kPrivateDirMode);
  fd_ = create_temp_file(ops_, parent, path.filename().string(), temp_path_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) discard();
}

void AtomicFileWriter::discard() noexcept {
  done_ = true;
  if (fd_ >= 0) {
    try {
      ops_.close_file(fd_);
    } catch (const AppError&) {  // the first failure is the one reported
    }
    fd_ = -1;
  }
  try {
    ops_.remove_file(temp_path_);
  } catch (const AppError&) {
  }
}

void AtomicFileWriter::flush() {
  if (buffer_.empty()) return;
  ops_.write_all(fd_, buffer_);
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
      ops_.write_all(fd_, bytes);
    } else {
      buffer_.reserve(kWriteBuffer);
      buffer_.append(bytes);
    }
  } catch (...) {
    discard();
    throw;
  }
}

void AtomicFileWriter::commit() {
  try {
    flush();
    ops_.sync_file(fd_);
    if (mode_) ops_.set_file_mode(fd_, *mode_);
    const int closing = fd_;
    fd_ = -1;
    ops_.close_file(closing);
    ops_.rename(temp_path_, path_);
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
