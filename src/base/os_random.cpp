/*
 * Fills a buffer from getrandom and can format the bytes as hexadecimal.
 */
#include "base/os_random.h"

#include <sys/random.h>

#include <cerrno>

#include "base/app_error.h"

namespace orvane {

std::string os_random_bytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so it is called until the buffer is full.
  // EINTR retries; any other error throws.
  while (filled < count) {
    const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

std::string os_random_hex(size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string bytes = os_random_bytes(count);
  std::string out;
  out.reserve(count * 2);
  for (unsigned char b : bytes) {
    // The high nibble comes first, so 0xAB becomes "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace orvane
