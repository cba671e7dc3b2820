/*
 * Marks every descriptor numbered 3 and above close-on-exec. It uses a single close_range call
 * when the kernel accepts the flag, and otherwise walks /proc/self/fd.
 */
#include "platform/inherited_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace orvane::platform {

void keep_inherited_descriptors_from_programs() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 know no CLOSE_RANGE_CLOEXEC: each open descriptor is marked one by one.
  DIR* open_descriptors = ::opendir("/proc/self/fd");
  // Without a readable /proc/self/fd, nothing is marked.
  if (open_descriptors == nullptr) return;
  const int listing = ::dirfd(open_descriptors);
  while (const dirent* entry = ::readdir(open_descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // The walk skips non-numeric names such as "." and "..", the standard three descriptors, and
    // the listing's own descriptor, which closedir closes.
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == listing) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    // Existing descriptor flags are kept. A descriptor closed during the walk returns -1 and is
    // skipped.
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(open_descriptors);
}

}  // namespace orvane::platform
