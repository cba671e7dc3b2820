#pragma once
// The record of a history migration or restore under way. It is written (atomically, directory
// synced) after the migration's backup and before the first change to the Codex data, and removed
// when the operation has finished or has put everything back. A record found while no operation
// runs means that the process died in between: the Codex data may be half changed, and restoring
// the named backup puts it back as it was before the migration (an interrupted migration is undone,
// an interrupted restore is finished; a restore only writes where the data still holds exactly what
// the migration wrote).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_operations.h"
#include "codex_history/codex_locations.h"

namespace orvane {

struct HistoryOperationRecord {
  std::string operation;  // "migrate" or "restore"
  std::string backup_id;
  // The folders the operation writes into, where its temporary files may be left.
  std::vector<std::filesystem::path> folders;
};

// "operation-in-progress.json" in the history backup directory (not a backup: the list only takes
// "*.zelkhistory").
std::filesystem::path history_operation_record_path(const CodexLocations& locations);

void write_history_operation_record(const CodexLocations& locations, const HistoryOperationRecord& record,
                                    FileOperations& ops);
// Nullopt without a record. A record that cannot be read or parsed throws AppError.
std::optional<HistoryOperationRecord> read_history_operation_record(const CodexLocations& locations);
// Removes the record and syncs the folder; a missing record is not an error.
void clear_history_operation_record(const CodexLocations& locations, FileOperations& ops);

}  // namespace orvane
