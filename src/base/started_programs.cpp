#include "base/started_programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_read.h"
#include "base/os_random.h"
#include "base/process_end_steps.h"
#include "base/process_stat.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

// Fixed slots of lock-free atomics, so that a signal handler can read them. A program that finds no
// free slot still runs; only the quit then misses its group (its parent-death signal still ends it).
constexpr size_t kSlots = 256;
std::atomic<pid_t> started_groups[kSlots];
std::atomic<bool> programs_ending{false};

static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the slots");

// The record: a header, then one line of kRecordLineBytes per slot, written in place at the slot's
// offset ("{group:10} {leader start ticks:20}\n", or blanks for a free slot). One pwrite of one line
// is all or nothing for a process that dies, so the record never holds half a line.
constexpr std::string_view kRecordTitle = "orvane started programs";
constexpr size_t kRecordLineBytes = 32;
constexpr size_t kRecordMaxBytes = 64 * 1024;
std::atomic<int> record_fd{-1};
std::atomic<size_t> record_header_bytes{0};

void write_record_line(size_t slot, const char* line) {
  const int fd = record_fd.load();
  if (fd < 0) return;
  const off_t offset = static_cast<off_t>(record_header_bytes.load() + slot * kRecordLineBytes);
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, line, kRecordLineBytes, offset);
}

std::string blank_record_line() { return std::string(kRecordLineBytes - 1, ' ') + "\n"; }

void note_in_record(size_t slot, pid_t group) {
  if (record_fd.load() < 0) return;
  const ProcessStat leader = read_process_stat(group);
  if (leader.look != ProcessStat::Look::Found) return;
  char line[kRecordLineBytes + 1];
  std::snprintf(line, sizeof line, "%10d %20" PRIu64 "\n", static_cast<int>(group), leader.start_ticks);
  write_record_line(slot, line);
}

struct RecordedGroup {
  pid_t group = 0;
  uint64_t leader_start_ticks = 0;
};

struct StartedProgramsRecord {
  std::string boot_id;
  std::string owner_mark;
  std::vector<RecordedGroup> groups;
};

std::optional<StartedProgramsRecord> read_started_programs_record(const std::filesystem::path& record) {
  std::optional<FileContents> contents;
  try {
    contents = read_file_if_exists(record, kRecordMaxBytes);
  } catch (const AppError&) {
  }
  if (!contents) return std::nullopt;
  StartedProgramsRecord parsed;
  std::string_view rest = contents->bytes;
  int line_number = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++line_number;
    if (line_number == 1) {
      if (line != kRecordTitle) return std::nullopt;
    } else if (line_number == 2) {
      if (!line.starts_with("boot ")) return std::nullopt;
      parsed.boot_id = line.substr(5);
    } else if (line_number == 3) {
      if (!line.starts_with("owner ")) return std::nullopt;
      parsed.owner_mark = line.substr(6);
    } else {
      long long group = 0;
      unsigned long long ticks = 0;
      char extra = 0;
      const std::string text(line);
      if (std::sscanf(text.c_str(), "%lld %llu %c", &group, &ticks, &extra) == 2 && group > 1) {
        parsed.groups.push_back({static_cast<pid_t>(group), static_cast<uint64_t>(ticks)});
      }
    }
  }
  return parsed;
}

struct FoundProcess {
  pid_t pid = 0;
  std::string name;
  uint64_t start_ticks = 0;
};

// The live processes of the given groups, by group.
std::map<pid_t, std::vector<FoundProcess>> members_of(const std::set<pid_t>& groups) {
  std::map<pid_t, std::vector<FoundProcess>> members;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = ::readdir(proc)) {
    char* after = nullptr;
    const long pid = std::strtol(entry->d_name, &after, 10);
    if (pid <= 0 || after == entry->d_name || *after != '\0') continue;
    const ProcessStat stat = read_process_stat(static_cast<pid_t>(pid));
    if (stat.look != ProcessStat::Look::Found || stat.state == 'Z' || !groups.contains(stat.group)) continue;
    members[stat.group].push_back({static_cast<pid_t>(pid), stat.name, stat.start_ticks});
  }
  ::closedir(proc);
  return members;
}

// Whether the process's environment, as it was started, holds `variable`=`value`.
bool carries_mark(pid_t pid, std::string_view value) {
  if (value.empty()) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  std::string environment;
  {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || environment.size() > kRecordMaxBytes * 16) break;
      environment.append(buffer, static_cast<size_t>(got));
    }
  }
  const std::string wanted = std::string(kStartedProgramOwnerVariable) + "=" + std::string(value);
  std::string_view rest = environment;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    if (rest.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::string listed_processes(const std::vector<FoundProcess>& processes) {
  std::string text;
  for (const FoundProcess& p : processes) {
    if (!text.empty()) text += ", ";
    text += fmt::format("pid {} ({})", p.pid, p.name);
  }
  return text;
}

}  // namespace

bool remember_started_group(pid_t group) {
  // The crash handler and the termination signals end the groups with the process's other end steps.
  static const bool end_step_added = (add_process_end_step(end_started_programs), true);
  (void)end_step_added;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    pid_t free_slot = 0;
    if (started_groups[slot].compare_exchange_strong(free_slot, group)) {
      note_in_record(slot, group);
      break;
    }
  }
  // Checked after the group is in place: an ending that comes between finds it there, and one that
  // came before is seen here.
  if (programs_ending.load()) {
    forget_started_group(group);
    return false;
  }
  return true;
}

void forget_started_group(pid_t group) {
  static const std::string blank = blank_record_line();
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (started_groups[slot].load() != group) continue;
    // The line is cleared while the slot is still held, so that a program started meanwhile, which
    // takes the slot only once it is free, never has its line cleared.
    write_record_line(slot, blank.c_str());
    pid_t held = group;
    if (started_groups[slot].compare_exchange_strong(held, 0)) return;
  }
}

void end_started_programs() {
  programs_ending.store(true);
  for (auto& slot : started_groups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
}

bool started_programs_ending() { return programs_ending.load(); }

void end_started_programs_on_termination_signals() {
  add_process_end_step(end_started_programs);
  run_process_end_steps_on_termination_signals();
}

void mark_started_programs_environment() {
  ::setenv(kStartedProgramOwnerVariable, os_random_hex(16).c_str(), 1);
}

std::vector<std::string> end_programs_left_running(const std::filesystem::path& record) {
  std::vector<std::string> notes;
  const std::optional<StartedProgramsRecord> earlier = read_started_programs_record(record);
  // After a reboot nothing of that run is left, and its numbers name other processes.
  if (!earlier || earlier->groups.empty() || earlier->boot_id.empty() || earlier->boot_id != current_boot_id()) {
    return notes;
  }
  std::set<pid_t> groups;
  for (const RecordedGroup& g : earlier->groups) groups.insert(g.group);
  const auto members = members_of(groups);
  for (const RecordedGroup& g : earlier->groups) {
    // A group of this very process (its number since taken by a group it belongs to) is not a leftover.
    if (g.group == ::getpgrp()) continue;
    const auto found = members.find(g.group);
    const std::vector<FoundProcess> running = found == members.end() ? std::vector<FoundProcess>{} : found->second;
    const ProcessStat leader = read_process_stat(g.group);
    bool same_group = false;
    if (leader.look == ProcessStat::Look::Found) {
      // The leader runs still, or its pid is another process's now: the start time tells.
      same_group = leader.start_ticks == g.leader_start_ticks;
      if (!same_group) continue;
      ::kill(g.group, SIGKILL);
    } else if (leader.look == ProcessStat::Look::Gone) {
      // Its number cannot be given to a new process while the group has members, but a group of
      // another program may have taken it once all of ours had ended: one of ours carries our mark.
      if (running.empty()) continue;
      for (const FoundProcess& p : running) {
        if (p.start_ticks >= g.leader_start_ticks && carries_mark(p.pid, earlier->owner_mark)) same_group = true;
      }
      if (!same_group) {
        notes.push_back(fmt::format(
            "processes in group {}, which an earlier run of this application started, may still run; left alone, "
            "since none of them shows that run's mark: {}",
            g.group, listed_processes(running)));
        continue;
      }
    } else {
      continue;
    }
    ::kill(-g.group, SIGKILL);
    notes.push_back(fmt::format("ended what an earlier run of this application left running in group {}: {}", g.group,
                                running.empty() ? fmt::format("pid {}", g.group) : listed_processes(running)));
  }
  return notes;
}

bool keep_record_of_started_programs(const std::filesystem::path& record) {
  // This run's mark, as its programs inherit it; without one, what is left of a group whose leader has
  // gone cannot be told apart at the next start, and stays.
  const char* mark = std::getenv(kStartedProgramOwnerVariable);
  std::string text = std::string(kRecordTitle) + "\nboot " + current_boot_id() + "\nowner " +
                     (mark != nullptr ? mark : "") + "\n";
  const size_t header = text.size();
  const std::string blank = blank_record_line();
  for (size_t slot = 0; slot < kSlots; ++slot) text += blank;
  // Made under another name and renamed into place, so a reader never sees half of it.
  const std::filesystem::path fresh = record.string() + ".new";
  UniqueFd fd(::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd.get(), text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  if (done != text.size() || ::rename(fresh.c_str(), record.c_str()) != 0) {
    fd.reset();
    ::unlink(fresh.c_str());
    return false;
  }
  record_header_bytes.store(header);
  // The record's descriptor is kept in an atomic that other threads read; the one it replaces closes here.
  const UniqueFd previous(record_fd.exchange(fd.release()));
  // Programs started before the record was kept.
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (const pid_t group = started_groups[slot].load(); group > 0) note_in_record(slot, group);
  }
  return true;
}

}  // namespace orvane
