#include "codex_history/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/app_error.h"

namespace orvane {

bool LineReader::next(std::string& line) {
  line.clear();
  while (true) {
    if (begin_ < end_) {
      const char* start = buffer_ + begin_;
      const void* newline = std::memchr(start, '\n', end_ - begin_);
      if (newline != nullptr) {
        const size_t n = static_cast<const char*>(newline) - start + 1;
        line.append(start, n);
        begin_ += n;
        return true;
      }
      line.append(start, end_ - begin_);
      begin_ = end_;
    }
    if (eof_) return !line.empty();
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    if (n == 0) eof_ = true;
  }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvane
