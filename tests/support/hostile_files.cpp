/*
 * Creates the hostile files and runs a body under a deadline and a memory ceiling: run_promptly
 * lowers the soft address-space limit, runs the body on a detached thread and waits on its future,
 * then ends the process on timeout or returns the body's outcome and restores the limit.
 */
#include "support/hostile_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/sanitizer_build.h"
#include "support/time_scale.h"

namespace orvane::testing {

namespace {

// The process's address space now, from /proc/self/statm (in pages).
size_t current_address_space() {
  // The first statm field is the total program size; an unreadable file leaves pages at 0, so the
  // result is 0.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Lowers the address-space limit for its lifetime (AddressSanitizer reserves terabytes up front and
// is left alone).
class AddressSpaceCeiling {
 public:
  explicit AddressSpaceCeiling(size_t extra) {
    if (kAddressSanitizerBuild || ::getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit lowered = saved_;
    const rlim_t wanted = static_cast<rlim_t>(current_address_space() + extra);
    // A soft limit already at or below the target is left as it is: the ceiling only ever lowers.
    if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur <= wanted) return;
    // Only the soft limit changes and the hard one stays, so the destructor may raise it back;
    // e.g. 3 GiB in use plus the default 1 GiB extra gives a soft limit of 4 GiB.
    lowered.rlim_cur = wanted;
    active_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~AddressSpaceCeiling() {
    if (active_) ::setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceCeiling(const AddressSpaceCeiling&) = delete;
  AddressSpaceCeiling& operator=(const AddressSpaceCeiling&) = delete;

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace

std::string_view hostile_file_name(HostileFile kind) {
  switch (kind) {
    case HostileFile::Fifo: return "FIFO";
    case HostileFile::DeviceLink: return "link to /dev/zero";
    case HostileFile::SparseHuge: return "sparse 2 GiB file";
  }
  return "?";
}

void make_hostile_file(HostileFile kind, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::error_code ignored;
  // Clearing the path lets mkfifo and create_symlink succeed where something already stood; a
  // missing path is no error.
  std::filesystem::remove(path, ignored);
  switch (kind) {
    case HostileFile::Fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
      return;
    case HostileFile::DeviceLink:
      std::filesystem::create_symlink("/dev/zero", path);
      return;
    case HostileFile::SparseHuge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::runtime_error("cannot create " + path.string());
      // 2 << 30 bytes is 2 GiB, and extending by ftruncate writes no data, so the file stays
      // sparse; closing before the check keeps a throw from leaking the descriptor.
      const int rc = ::ftruncate(fd, off_t{2} << 30);
      ::close(fd);
      if (rc != 0) throw std::runtime_error("ftruncate failed: " + path.string());
      return;
    }
  }
}

void run_promptly(const std::function<void()>& body, std::chrono::seconds limit, size_t extra_memory) {
  AddressSpaceCeiling ceiling(extra_memory);
  auto task = std::make_shared<std::packaged_task<void()>>(body);
  std::future<void> done = task->get_future();
  // Detached: a body stuck in a system call cannot be joined, and the process ends below.
  std::thread([task] { (*task)(); }).detach();
  const std::chrono::seconds bound = scaled(limit);
  if (done.wait_for(bound) != std::future_status::ready) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s did not finish within %lld s: a read waited or kept loading\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?",
                 static_cast<long long>(bound.count()));
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, so the stuck thread cannot hold up the end of the
    // process.
    std::_Exit(EXIT_FAILURE);
  }
  // Rethrows the body's exception, if any; unwinding then restores the limit.
  done.get();
}

}  // namespace orvane::testing
