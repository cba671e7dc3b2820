#pragma once
// Reading the rows of table `backups`. The row mapper is public so that the backup module's own
// queries over the same column list map rows the same way.
#include <string_view>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/database.h"

namespace orvane {

// The column list that `backup_from_row` expects, in its order.
inline constexpr std::string_view kBackupColumns =
    "id, provider, connection_id, connection_name, created_at, file_count, path";

// Maps the current row; a provider text this version does not know is kept as read (see the entry), so
// that one row from a newer version does not make every list of backups fail. A NULL in a required
// column or a value of another type throws AppError Database.
BackupEntry backup_from_row(const Statement& row);

// The 100 newest by creation time text (equal times: larger id first, as retention orders them).
std::vector<BackupEntry> list_backups(Database& db);

}  // namespace orvane
