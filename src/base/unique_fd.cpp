#include "base/unique_fd.h"

#include <unistd.h>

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
  // Linux frees the descriptor even when close reports EINTR, so it is never closed again: by then the
  // number may already belong to a file another thread opened.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace orvane
