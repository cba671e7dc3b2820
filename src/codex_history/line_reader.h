#pragma once
// Reads a file line by line through a fixed buffer: a line is the bytes up to and including "\n", the
// last one may lack it. Only the current line is held in memory.
#include <cstddef>
#include <string>

namespace orvane {

class LineReader {
 public:
  // Takes a descriptor open for reading; does not close it.
  explicit LineReader(int fd) : fd_(fd) {}
  // Fills `line` with the next line; false at end of file. Read failures throw AppError Io.
  bool next(std::string& line);

 private:
  int fd_;
  char buffer_[8192];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// Owns a descriptor and closes it.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace orvane
