#include "base/interposed/failing_listing.h"

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace orvane::testing {
namespace {

std::atomic<int> armed_error{0};
std::atomic<bool> failed{false};

using FdopendirFunction = DIR* (*)(int);

// The definition this one stands in front of: the C library's, or a sanitizer's that wraps it.
FdopendirFunction next_fdopendir() {
  static const auto next = reinterpret_cast<FdopendirFunction>(::dlsym(RTLD_NEXT, "fdopendir"));
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace

void fail_next_listing(int error) {
  failed = false;
  armed_error = error;
}

bool listing_failed() { return failed; }

}  // namespace orvane::testing

extern "C" DIR* fdopendir(int fd) {
  if (const int error = orvane::testing::armed_error.exchange(0); error != 0) {
    orvane::testing::failed = true;
    errno = error;
    return nullptr;
  }
  return orvane::testing::next_fdopendir()(fd);
}
