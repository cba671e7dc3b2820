#pragma once
// Reading and inserting the rows of tables `connections` and `backups`. The row mappers are public so
// that other modules' queries over the same column lists map rows the same way.
#include <optional>
#include <string_view>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/connection_record.h"
#include "local_state/database.h"

namespace orvane {

// The column list that `connection_from_row` expects, in its order.
inline constexpr std::string_view kConnectionColumns =
    "id, name, provider, kind, group_id, group_name, group_platform, api_endpoint, model, reasoning_effort, "
    "state, created_at, last_activated_at, remote_api_key_id, remote_key_ownership";
inline constexpr std::string_view kBackupColumns =
    "id, provider, connection_id, connection_name, created_at, file_count, path";

// Maps the current row; an unknown provider or ownership text, a NULL in a required column or a value
// of another type throws AppError Database.
ConnectionRecord connection_from_row(const Statement& row);
BackupEntry backup_from_row(const Statement& row);

// Active connections first, then by creation time text; equal times by id so the order is stable.
std::vector<ConnectionRecord> list_connections(Database& db);
std::optional<ConnectionRecord> load_connection(Database& db, std::string_view id);
void insert_connection_row(Database& db, const ConnectionRecord& record);
// The 100 newest by creation time text (equal times: larger id first, as retention orders them).
std::vector<BackupEntry> list_backups(Database& db);

}  // namespace orvane
