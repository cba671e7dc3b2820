#include "base/process_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/unique_fd.h"

namespace orvane {

namespace {

// The whole of a small /proc file, or the errno of the failure.
int read_small_proc_file(const char* path, std::string& text) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  char buffer[1024];
  ssize_t size = -1;
  do {
    size = ::read(fd.get(), buffer, sizeof buffer);
  } while (size < 0 && errno == EINTR);
  if (size < 0) return errno;
  text.assign(buffer, static_cast<size_t>(size));
  return 0;
}

// The next space-separated field of `rest` as a number; false when there is none.
bool next_stat_number(std::string_view& rest, long long& value) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const size_t end = rest.find(' ');
  const std::string field(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (field.empty()) return false;
  char* after = nullptr;
  errno = 0;
  value = std::strtoll(field.c_str(), &after, 10);
  return errno == 0 && after != nullptr && *after == '\0';
}

}  // namespace

ProcessStat read_process_stat(pid_t pid) {
  ProcessStat stat;
  if (pid <= 0) return stat;
  std::string text;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  if (const int error = read_small_proc_file(path.c_str(), text); error != 0) {
    if (error == ENOENT || error == ESRCH) stat.look = ProcessStat::Look::Gone;
    return stat;
  }
  // "1234 (name) S 1 1234 ...": the name may itself hold spaces and parentheses, so the last ")"
  // ends it.
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || text.size() < close + 4) return stat;
  std::string_view rest = std::string_view(text).substr(close + 2);
  const char state = rest.front();
  rest.remove_prefix(1);
  // Fields 4 (parent) and 5 (group), then 6 to 21, then 22 (the start time).
  long long fields[19];
  for (long long& field : fields) {
    if (!next_stat_number(rest, field)) return stat;
  }
  if (fields[0] < 0 || fields[1] < 0 || fields[18] < 0) return stat;
  stat.look = ProcessStat::Look::Found;
  stat.name = text.substr(open + 1, close - open - 1);
  stat.state = state;
  stat.parent = static_cast<pid_t>(fields[0]);
  stat.group = static_cast<pid_t>(fields[1]);
  stat.start_ticks = static_cast<uint64_t>(fields[18]);
  return stat;
}

std::string current_boot_id() {
  std::string text;
  if (read_small_proc_file("/proc/sys/kernel/random/boot_id", text) != 0) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace orvane
