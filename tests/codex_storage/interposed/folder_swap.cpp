// The compiler's fortified inline openat would stand in the way of a definition of our own.
#undef _FORTIFY_SOURCE
#include "codex_storage/interposed/folder_swap.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace orvane::testing {
namespace {

struct PendingSwap {
  std::mutex mutex;
  std::string name;
  std::function<void()> swap;
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
};

PendingSwap& pending() {
  static PendingSwap instance;
  return instance;
}

using OpenAtFunction = int (*)(int, const char*, int, ...);

// The definition this one stands in front of: the C library's, or a sanitizer's that wraps it.
OpenAtFunction next_openat() {
  static const auto next = reinterpret_cast<OpenAtFunction>(::dlsym(RTLD_NEXT, "openat"));
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace

void swap_folder_when_opened(const std::string& name, std::function<void()> swap) {
  PendingSwap& p = pending();
  const std::lock_guard lock(p.mutex);
  p.name = name;
  p.swap = std::move(swap);
  p.done = false;
  p.armed = true;
}

bool folder_swapped() { return pending().done; }

}  // namespace orvane::testing

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  auto& p = orvane::testing::pending();
  if ((flags & O_DIRECTORY) != 0 && p.armed) {
    std::function<void()> swap;
    {
      const std::lock_guard lock(p.mutex);
      if (p.armed && p.name == path) {
        swap = std::move(p.swap);
        p.armed = false;
      }
    }
    if (swap) {
      swap();
      p.done = true;
    }
  }
  return orvane::testing::next_openat()(dir_fd, path, flags, mode);
}
