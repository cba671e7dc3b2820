#pragma once
// Whether another process was started by this one, or by something it started, told by following
// the parent links of /proc upwards.
#include <sys/types.h>

namespace orvane {

enum class ProcessLineage {
  Descendant,  // this process is among its ancestors
  Other,       // not started from here (or it cannot be told)
  Gone,        // it has ended meanwhile
};

ProcessLineage process_lineage(pid_t pid);

}  // namespace orvane
