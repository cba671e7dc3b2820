/*
 * Writes, reads and removes the in-progress record as one small JSON object with the members
 * operation, backupId and folders, the last a list of path strings. The write goes through
 * write_owner_only_file, and the clear removes the file and then syncs the backup directory, so
 * the record's removal, like its arrival, is on disk before the caller goes on.
 */
#include "codex_history/history_operation_record.h"

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/json_parse.h"

namespace orvane {

namespace fs = std::filesystem;

fs::path history_operation_record_path(const CodexLocations& locations) {
  return locations.history_backup_dir / "operation-in-progress.json";
}

void write_history_operation_record(const CodexLocations& locations, const HistoryOperationRecord& record,
                                    FileOperations& ops) {
  Json folders = Json::array();
  for (const auto& folder : record.folders) folders.push_back(folder.string());
  Json out = Json::object();
  out["operation"] = record.operation;
  out["backupId"] = record.backup_id;
  out["folders"] = std::move(folders);
  write_owner_only_file(history_operation_record_path(locations), out.dump(), ops);
}

std::optional<HistoryOperationRecord> read_history_operation_record(const CodexLocations& locations) {
  const fs::path path = history_operation_record_path(locations);
  // A missing file gives nullopt; an existing one is read only up to kToolFileMaxBytes.
  const std::optional<FileContents> file = read_file_if_exists(path, kToolFileMaxBytes);
  if (!file) return std::nullopt;
  const std::string& text = file->bytes;
  // Any parse error, missing member or value of the wrong type becomes AppError::json carrying the
  // library's message, so a damaged record is reported rather than taken as no record.
  try {
    const Json value = parse_json(text);
    HistoryOperationRecord record;
    record.operation = value.at("operation").get<std::string>();
    record.backup_id = value.at("backupId").get<std::string>();
    for (const auto& folder : value.at("folders")) record.folders.emplace_back(folder.get<std::string>());
    return record;
  } catch (const std::exception& e) {
    throw AppError::json(e.what());
  }
}

void clear_history_operation_record(const CodexLocations& locations, FileOperations& ops) {
  // Removing first and syncing the directory afterwards is what makes the removal itself durable.
  ops.remove_file(history_operation_record_path(locations));
  ops.sync_directory(locations.history_backup_dir);
}

}  // namespace orvane
