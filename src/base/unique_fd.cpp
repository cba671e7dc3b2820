#include "base/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace orvane {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  const int kept_errno = errno;
  close();
  fd_ = fd;
  errno = kept_errno;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close reports EINTR, so it is never closed again: by then the
  // number may already belong to a file another thread opened.
  const int fd = release();
  return ::close(fd);
}

}  // namespace orvane
