#include "base/private_copy_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/file_error.h"
#include "base/process_end_steps.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

constexpr std::string_view kCopyFolderPrefix = "orvane-read-";
constexpr size_t kCopyFolderRandomChars = 6;  // what mkdtemp puts in place of "XXXXXX"
constexpr const char* kCopyLockName = "owner.lock";
// A folder without a lock file is in use only for the moment between its making and its lock.
constexpr time_t kLocklessFolderAge = 60;

// A slot's states: free, being filled by its maker, held, being removed by its maker, taken by the
// process end step (which leaves it so: the process is ending).
enum CopySlotState : int { kSlotFree, kSlotFilling, kSlotHeld, kSlotRemovedByOwner, kSlotTakenAtEnd };

// Fixed slots, so that a signal handler can find the folders: descriptors of the folder and of the
// folder it is in, and its name there. Only the state is shared between threads; the rest is written
// by the maker before the state says held, and read by the end step only once it has taken the slot.
struct CopyFolderSlot {
  std::atomic<int> state{kSlotFree};
  int parent_fd = -1;
  int folder_fd = -1;
  char name[32] = {0};
};
constexpr size_t kCopyFolderSlots = 32;
CopyFolderSlot copy_folder_slots[kCopyFolderSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// Where getdents64 puts the length of a record and the name in it (struct linux_dirent64: an inode
// and an offset of 8 bytes each, the record's length in 2, its type in 1, then the name ending in a
// zero byte). Read from the bytes here, so that no library wrapper (which may allocate) is needed.
constexpr size_t kDirentLengthAt = 16;
constexpr size_t kDirentNameAt = 19;

// Unlinks every entry of the folder that is not a folder itself (a link is removed as a link). Makes
// only system calls, so that a signal handler may run it.
void unlink_folder_files(int folder_fd) {
  alignas(8) char buffer[4096];
  // Entries are read again from the start after each pass that removed something, so that a listing
  // changed by the removals misses nothing; a pass that removes nothing ends it.
  for (int pass = 0; pass < 16; ++pass) {
    if (::lseek(folder_fd, 0, SEEK_SET) != 0) return;
    bool removed = false;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, folder_fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        unsigned short record_length = 0;
        std::memcpy(&record_length, buffer + at + kDirentLengthAt, sizeof record_length);
        const char* name = buffer + at + kDirentNameAt;
        at += record_length;
        if (record_length == 0) return;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(folder_fd, name, 0) == 0) removed = true;
      }
    }
    if (!removed) return;
  }
}

// Removes the folder `name` of `parent_fd`, opened as `folder_fd`: its files, then the folder.
void remove_copy_folder(int parent_fd, int folder_fd, const char* name) {
  unlink_folder_files(folder_fd);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

bool is_copy_folder_name(std::string_view name) {
  if (!name.starts_with(kCopyFolderPrefix) || name.size() != kCopyFolderPrefix.size() + kCopyFolderRandomChars) {
    return false;
  }
  for (const char c : name.substr(kCopyFolderPrefix.size())) {
    const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter_or_digit) return false;
  }
  return true;
}

// Whether the folder opened as `folder_fd` is ours and no running process owns it.
bool copy_folder_abandoned(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) return false;
  const UniqueFd lock_fd(::openat(folder_fd, kCopyLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!lock_fd.valid()) {
    if (errno != ENOENT) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - folder.st_mtim.tv_sec >= kLocklessFolderAge;
  }
  struct stat lock {};
  return ::fstat(lock_fd.get(), &lock) == 0 && S_ISREG(lock.st_mode) && ::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// Makes "owner.lock" in the folder with the lock already held: the file is made without a name,
// locked, and only then linked into the folder, so that a start-up never finds it there unlocked while
// its maker lives. Where the file system cannot make a file without a name, it is made and locked in
// two steps. The descriptor, or nothing and errno.
UniqueFd make_locked_owner_file(int folder_fd) {
  UniqueFd fd(::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.valid()) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd.get());
    if (::flock(fd.get(), LOCK_EX) == 0 &&
        ::linkat(AT_FDCWD, proc_path, folder_fd, kCopyLockName, AT_SYMLINK_FOLLOW) == 0) {
      return fd;
    }
    fd.reset();  // errno stays the failure's
    if (errno != ENOENT) return fd;  // no /proc: made in two steps below
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return fd;
  }
  fd.reset(::openat(folder_fd, kCopyLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX) != 0) fd.reset();
  return fd;
}

}  // namespace

PrivateCopyFolder PrivateCopyFolder::make(const std::filesystem::path& parent) {
  // The process end steps remove the folders of a process that quits, is told to end or crashes.
  static const bool end_step_added = (add_process_end_step(remove_private_copies), true);
  (void)end_step_added;

  PrivateCopyFolder folder;
  std::string folder_template = (parent / (std::string(kCopyFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(folder_template.data()) == nullptr) throw FileError(errno, parent);
  folder.path_ = folder_template;
  const std::string name = folder.path_.filename().string();
  folder.parent_fd_.reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.parent_fd_.valid()) {
    folder.folder_fd_.reset(
        ::openat(folder.parent_fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (folder.folder_fd_.valid()) {
    // In the end steps' reach before anything is in it, so that an end that comes now removes it too.
    for (size_t i = 0; i < kCopyFolderSlots; ++i) {
      CopyFolderSlot& slot = copy_folder_slots[i];
      int free_slot = kSlotFree;
      if (!slot.state.compare_exchange_strong(free_slot, kSlotFilling)) continue;
      slot.parent_fd = folder.parent_fd_.get();
      slot.folder_fd = folder.folder_fd_.get();
      std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
      slot.state.store(kSlotHeld);
      folder.slot_ = static_cast<int>(i);
      break;
    }
    folder.lock_fd_ = make_locked_owner_file(folder.folder_fd_.get());
  }
  if (!folder.lock_fd_.valid()) {
    const int error = errno;
    if (!folder.folder_fd_.valid()) {
      std::error_code ignored;
      std::filesystem::remove(folder.path_, ignored);
    }
    // The destructor removes what there is.
    throw FileError(error, parent);
  }
  return folder;
}

PrivateCopyFolder::PrivateCopyFolder(PrivateCopyFolder&& other) noexcept
    : path_(std::move(other.path_)),
      parent_fd_(std::move(other.parent_fd_)),
      folder_fd_(std::move(other.folder_fd_)),
      lock_fd_(std::move(other.lock_fd_)),
      slot_(other.slot_) {
  other.path_.clear();
  other.slot_ = -1;
}

PrivateCopyFolder::~PrivateCopyFolder() {
  if (slot_ >= 0) {
    int held = kSlotHeld;
    // Taken by the process end step, which may be removing it right now: the process is ending, and
    // the descriptors stay open as they are.
    if (!copy_folder_slots[slot_].state.compare_exchange_strong(held, kSlotRemovedByOwner)) {
      lock_fd_.release();
      folder_fd_.release();
      parent_fd_.release();
      return;
    }
  }
  if (parent_fd_.valid() && folder_fd_.valid()) {
    remove_copy_folder(parent_fd_.get(), folder_fd_.get(), path_.filename().c_str());
  }
  // The lock goes last: until the folder is gone it is not free for a start-up to take.
  lock_fd_.reset();
  folder_fd_.reset();
  parent_fd_.reset();
  if (slot_ >= 0) copy_folder_slots[slot_].state.store(kSlotFree);
}

void remove_private_copies() {
  for (CopyFolderSlot& slot : copy_folder_slots) {
    int held = kSlotHeld;
    if (slot.state.compare_exchange_strong(held, kSlotTakenAtEnd)) remove_copy_folder(slot.parent_fd, slot.folder_fd, slot.name);
  }
}

std::filesystem::path default_private_copy_parent() {
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (std::filesystem::is_directory(runtime, ec)) return runtime;
  }
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

std::vector<std::filesystem::path> private_copy_parents() {
  std::vector<std::filesystem::path> parents = {default_private_copy_parent()};
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  if (temp != parents.front()) parents.push_back(temp);
  return parents;
}

size_t remove_abandoned_private_copies(const std::filesystem::path& parent) {
  const UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return 0;
  UniqueFd listing_fd(::dup(parent_fd.get()));
  DIR* listing = listing_fd.valid() ? ::fdopendir(listing_fd.get()) : nullptr;
  if (listing == nullptr) return 0;
  listing_fd.release();  // the listing owns it now
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_copy_folder_name(entry->d_name)) continue;
    const UniqueFd folder_fd(::openat(parent_fd.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid()) continue;
    if (copy_folder_abandoned(folder_fd.get())) {
      remove_copy_folder(parent_fd.get(), folder_fd.get(), entry->d_name);
      struct stat gone {};
      if (::fstatat(parent_fd.get(), entry->d_name, &gone, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) ++removed;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace orvane
