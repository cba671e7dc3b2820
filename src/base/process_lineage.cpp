#include "base/process_lineage.h"

#include <unistd.h>

#include "base/process_stat.h"

namespace orvane {

ProcessLineage process_lineage(pid_t pid) {
  const pid_t self = ::getpid();
  if (pid <= 0 || pid == self) return ProcessLineage::Other;
  pid_t current = pid;
  // Deep enough for any real chain; a loop read while pids are reused ends here too.
  for (int depth = 0; depth < 4096; ++depth) {
    const ProcessStat stat = read_process_stat(current);
    if (stat.look == ProcessStat::Look::Gone && current == pid) return ProcessLineage::Gone;
    if (stat.look != ProcessStat::Look::Found) return ProcessLineage::Other;
    if (stat.parent == self) return ProcessLineage::Descendant;
    if (stat.parent <= 1) return ProcessLineage::Other;
    current = stat.parent;
  }
  return ProcessLineage::Other;
}

}  // namespace orvane
