#include "base/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/os_random.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

constexpr size_t kRandomHexDigits = 16;

// The file system stamps inodes with the coarse clock, which may lag the precise one by a tick: taking
// the start from the same clock keeps every file made by this process at or after it.
std::chrono::system_clock::time_point coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                      std::chrono::nanoseconds(now.tv_nsec)));
}

// Taken while the program loads, before any of its writes.
const std::chrono::system_clock::time_point kProcessStart = coarse_now();

std::chrono::system_clock::time_point change_time(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
}

bool all_of(std::string_view text, bool (*accepted)(char)) {
  for (char c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

bool is_lower_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }
bool is_letter_or_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Directory {
 public:
  explicit Directory(UniqueFd fd) : dir_(fd.valid() ? ::fdopendir(fd.get()) : nullptr) {
    if (dir_ != nullptr) fd.release();  // the listing owns it now
  }
  ~Directory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

std::string new_temporary_file_name() {
  return std::string(kTemporaryFilePrefix) + std::to_string(::getpid()) + "-" + os_random_hex(kRandomHexDigits / 2);
}

bool is_temporary_file_name(std::string_view name) {
  if (!name.starts_with(kTemporaryFilePrefix)) return false;
  name.remove_prefix(kTemporaryFilePrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return false;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view random = name.substr(dash + 1);
  return all_of(pid, is_ascii_digit) && random.size() == kRandomHexDigits && all_of(random, is_lower_hex);
}

bool is_earlier_version_temporary_file_name(std::string_view name) {
  constexpr std::string_view kRewritePrefix = ".orvane-rewrite-";
  if (name.starts_with(kRewritePrefix)) {
    const std::string_view random = name.substr(kRewritePrefix.size());
    return random.size() == 6 && all_of(random, is_letter_or_digit);
  }
  constexpr std::string_view kTmpInfix = ".tmp-";
  if (!name.starts_with('.') || name.size() < 1 + 1 + kTmpInfix.size() + kRandomHexDigits) return false;
  const std::string_view random = name.substr(name.size() - kRandomHexDigits);
  const std::string_view before = name.substr(0, name.size() - kRandomHexDigits);
  return before.ends_with(kTmpInfix) && before.size() > 1 + kTmpInfix.size() && all_of(random, is_lower_hex);
}

std::chrono::system_clock::time_point process_start_time() { return kProcessStart; }

size_t remove_stale_temporaries(const std::filesystem::path& dir, std::chrono::system_clock::time_point older_than) {
  // The folder is opened once and every entry examined and removed relative to it, so a folder
  // replaced meanwhile (a link swapped in) cannot redirect a removal elsewhere.
  const Directory listing(UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (listing.get() == nullptr) return 0;
  const int dir_fd = ::dirfd(listing.get());
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_file_name(entry->d_name) && !is_earlier_version_temporary_file_name(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    if (change_time(info) >= older_than) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace orvane
