#include "base/process_lineage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane {

namespace {

enum class ParentLook { Found, Gone, Unknown };

// The parent of `pid` from /proc/<pid>/stat: its fourth field, after the name in parentheses (which
// may itself hold spaces and parentheses, so the last ")" ends it).
ParentLook parent_of(pid_t pid, pid_t& parent) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? ParentLook::Gone : ParentLook::Unknown;
  char buffer[1024];
  ssize_t size = -1;
  do {
    size = ::read(fd, buffer, sizeof buffer - 1);
  } while (size < 0 && errno == EINTR);
  const int read_error = errno;
  ::close(fd);
  if (size < 0) return read_error == ESRCH ? ParentLook::Gone : ParentLook::Unknown;
  const std::string_view stat(buffer, static_cast<size_t>(size));
  const size_t close = stat.rfind(')');
  // ") S 1234 ..."
  if (close == std::string_view::npos || stat.size() < close + 5) return ParentLook::Unknown;
  buffer[size] = '\0';
  char* end = nullptr;
  const long value = std::strtol(buffer + close + 4, &end, 10);
  if (end == buffer + close + 4 || value < 0) return ParentLook::Unknown;
  parent = static_cast<pid_t>(value);
  return ParentLook::Found;
}

}  // namespace

ProcessLineage process_lineage(pid_t pid) {
  const pid_t self = ::getpid();
  if (pid <= 0 || pid == self) return ProcessLineage::Other;
  pid_t current = pid;
  // Deep enough for any real chain; a loop read while pids are reused ends here too.
  for (int depth = 0; depth < 4096; ++depth) {
    pid_t parent = 0;
    const ParentLook look = parent_of(current, parent);
    if (look == ParentLook::Gone && current == pid) return ProcessLineage::Gone;
    if (look != ParentLook::Found) return ProcessLineage::Other;
    if (parent == self) return ProcessLineage::Descendant;
    if (parent <= 1) return ProcessLineage::Other;
    current = parent;
  }
  return ProcessLineage::Other;
}

}  // namespace orvane
