#pragma once
// Table `backups`, the index of the configuration backup files: every statement on it. Its schema is
// local_state/backups_schema.h, which the database runs when it opens, before it has any statements.
#include <optional>
#include <string_view>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/database.h"

namespace orvane {

// Rows are read the same way everywhere: a provider text this version does not know is kept as read
// (see the entry), so that one row from a newer version does not make every list of backups fail. A
// NULL in a required column or a value of another type throws AppError Database.

// The 100 newest by creation time text (equal times: larger id first, as retention orders them).
std::vector<BackupEntry> list_backups(Database& db);
std::optional<BackupEntry> get_backup_row(Database& db, std::string_view id);

// Inside the caller's transaction (the one that also records the change the backup is taken for, and
// prunes). The provider is written as its text, an unknown one as read.
void insert_backup_row(DatabaseLock& lock, const BackupEntry& entry);
// Inside the caller's transaction: every row, all tools, newest first by creation time text, then by
// larger id.
std::vector<BackupEntry> backups_newest_first(DatabaseLock& lock);
// Inside the caller's transaction; a row already gone is no failure.
void delete_backup_row(DatabaseLock& lock, std::string_view id);

}  // namespace orvane
