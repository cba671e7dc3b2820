/*
 * Resolves a relative path below a base one component at a time through directory descriptors,
 * refusing empty, `.`, `..` and root components and stopping at any symbolic link on the way.
 * open_parent returns the descriptor of the directory holding the last component, and size_below
 * and remove_below then work on that last name relative to it. entry_size and remove_entry recurse
 * through for_each_entry, always addressing children by their parent's descriptor rather than by a
 * path.
 */
#include "codex_storage/contained_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_error.h"
#include "base/path_rules.h"
#include "base/saturating_add.h"
#include "base/unique_fd.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW makes opening a component that is a link fail with ELOOP instead of entering it.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Bytes saturate instead of wrapping when many large files are summed.
void add(PathSize& total, const PathSize& part) {
  total.bytes = saturating_add(total.bytes, part.bytes);
  total.files += part.files;
}

// The path is already named before the reason ("{path}: {reason}"), so the reason speaks of "the file".
std::string reason_text(int error) { return file_failure_text(error, ""); }

// Open means `fd` and `name` are set; Missing is a component that does not exist; Linked is a
// directory on the way that is a link; Failed is any other error, kept in `error`.
enum class Way { Open, Missing, Linked, Failed };

// The directory that holds the last component of `relative`, opened component by component.
struct Parent {
  Way way = Way::Failed;
  int error = 0;
  UniqueFd fd;
  std::string name;
};

Parent open_parent(const fs::path& base, const fs::path& relative) {
  Parent parent;
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string text = part.string();
    // A `..` could climb out of the base and a `/` (the root of an absolute path) would restart at
    // the top, so either refuses the whole path with EINVAL.
    if (text.empty() || is_self_or_parent_name(text) || text == "/") {
      parent.error = EINVAL;
      return parent;
    }
    parts.push_back(text);
  }
  if (parts.empty()) {
    parent.error = EINVAL;
    return parent;
  }
  // Opened without O_NOFOLLOW: the base may itself be a link, and only the components after it are
  // checked.
  UniqueFd current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) {
    parent.way = errno == ENOENT ? Way::Missing : Way::Failed;
    parent.error = errno;
    return parent;
  }
  // Only the components before the last are entered. For `a/b/c`, `a` and then `b` are opened and
  // `c` is left as the name.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    struct stat st {};
    if (::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      parent.way = errno == ENOENT ? Way::Missing : Way::Failed;
      parent.error = errno;
      return parent;
    }
    if (S_ISLNK(st.st_mode)) {
      parent.way = Way::Linked;
      return parent;
    }
    UniqueFd next(::openat(current.get(), parts[i].c_str(), kDirectoryFlags));
    if (!next.valid()) {
      // Replaced by a link since the look above: still never followed.
      parent.way = errno == ELOOP ? Way::Linked : errno == ENOENT ? Way::Missing : Way::Failed;
      parent.error = errno;
      return parent;
    }
    current = std::move(next);
  }
  parent.way = Way::Open;
  parent.fd = std::move(current);
  parent.name = parts.back();
  return parent;
}

// Calls `visit(dir_fd, name)` for each entry of the open directory; false when it cannot be listed.
template <typename Visit>
bool for_each_entry(int dir_fd, Visit visit) {
  // Duplicated because closedir closes the descriptor fdopendir was given, while the visits still
  // use `dir_fd`.
  UniqueFd listing_fd(::dup(dir_fd));
  DIR* dir = listing_fd.valid() ? ::fdopendir(listing_fd.get()) : nullptr;
  if (dir == nullptr) return false;
  listing_fd.release();  // the listing owns it now
  // Names are gathered and the listing closed before any visit, so removals never run while this
  // directory is being read.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_self_or_parent_name(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) visit(dir_fd, name.c_str());
  return true;
}

PathSize entry_size(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // A link is one file of 0 bytes and is never followed; devices, FIFOs and sockets count nothing.
  if (S_ISLNK(st.st_mode)) return {0, 1};
  if (S_ISREG(st.st_mode)) return {static_cast<uint64_t>(st.st_size), 1};
  if (!S_ISDIR(st.st_mode)) return {};
  const UniqueFd fd(::openat(dir_fd, name, kDirectoryFlags));
  if (!fd.valid()) return {};
  PathSize total;
  for_each_entry(fd.get(), [&](int inner, const char* child) { add(total, entry_size(inner, child)); });
  return total;
}

// Removes one entry and, for a directory, everything in it; the first error, or 0. Entries that
// vanish meanwhile are not errors.
int remove_entry(int dir_fd, const char* name) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return errno;
    return 0;
  }
  int first = 0;
  {
    const UniqueFd fd(::openat(dir_fd, name, kDirectoryFlags));
    if (!fd.valid()) return errno == ENOENT ? 0 : errno;
    // Everything that can go goes, even after one entry refused.
    const bool listed = for_each_entry(fd.get(), [&](int inner, const char* child) {
      const int error = remove_entry(inner, child);
      if (first == 0) first = error;
    });
    // A directory that could not be listed still gets the removal attempt below, and its listing
    // error is kept unless a child failed first.
    if (!listed && first == 0) first = errno != 0 ? errno : EIO;
  }
  // The inner scope has already closed the directory's own descriptor.
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

}  // namespace

PathSize size_below(const fs::path& base, const fs::path& relative) {
  const Parent parent = open_parent(base, relative);
  // Missing, linked and failed paths all count as zero.
  if (parent.way != Way::Open) return {};
  return entry_size(parent.fd.get(), parent.name.c_str());
}

PathSize total_size_of_paths(const fs::path& base, std::span<const std::string_view> relative_paths) {
  PathSize total;
  for (const auto relative : relative_paths) add(total, size_below(base, fs::path(relative)));
  return total;
}

std::optional<std::string> remove_below(const fs::path& base, const fs::path& relative) {
  const Parent parent = open_parent(base, relative);
  switch (parent.way) {
    case Way::Missing: return std::nullopt;
    case Way::Linked: return "路径中的上级目录是符号链接，已拒绝清理";
    case Way::Failed: return reason_text(parent.error);
    case Way::Open: break;
  }
  struct stat st {};
  // The last component is examined again here, so one that vanished after open_parent is not a
  // failure.
  if (::fstatat(parent.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return reason_text(errno);
  }
  // Devices, FIFOs and sockets are left in place and reported as no failure.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  const int error = remove_entry(parent.fd.get(), parent.name.c_str());
  if (error != 0) return reason_text(error);
  return std::nullopt;
}

}  // namespace orvane
