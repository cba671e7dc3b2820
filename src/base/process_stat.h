#pragma once
// What the kernel tells of a process in /proc/<pid>/stat: its name, state, parent, process group and
// the moment it started. The start time with the boot id tells one process from a later one that
// was given the same pid.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace orvane {

struct ProcessStat {
  enum class Look {
    Found,
    Gone,     // no such process (it has ended and been reaped)
    Unknown,  // it could not be read or understood
  };
  Look look = Look::Unknown;
  std::string name;  // at most 15 bytes, as the kernel keeps it
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  uint64_t start_ticks = 0;  // clock ticks since boot
};

ProcessStat read_process_stat(pid_t pid);

// The id of this boot of the machine (/proc/sys/kernel/random/boot_id), or empty when unknown.
std::string current_boot_id();

}  // namespace orvane
