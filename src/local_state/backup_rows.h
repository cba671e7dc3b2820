#pragma once
// Table `backups`, the index of the configuration backup files: every statement on it. Its schema is
// local_state/backups_schema.h, which the database runs when it opens, before it has any statements.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/database.h"
#include "local_state/stored_row.h"

namespace orvane {

// Rows are read the same way everywhere: a provider text this version does not know is kept as read
// (see the entry), so that one row from a newer version does not make every list of backups fail. A
// row holding a value this version cannot read (local_state/stored_row.h: NULL in a required column, a
// value of another type, text that is no UTF-8) is kept as it is, left out of every list here (so
// retention neither counts nor removes it) and named by `unreadable_backup_rows`.

inline constexpr size_t kListedBackups = 100;

// The 100 newest by creation time text (equal times: larger id first, as retention orders them).
std::vector<BackupEntry> list_backups(Database& db);
// Such a row throws "备份记录“{id}”本版本无法读取（{column}），已原样保留": it is no missing row.
std::optional<BackupEntry> get_backup_row(Database& db, std::string_view id);
// The rows the lists leave out, in the order they were stored.
std::vector<UnreadableRow> unreadable_backup_rows(Database& db);

// Inside the caller's transaction (the one that also records the change the backup is taken for, and
// prunes). The provider is written as its text, an unknown one as read.
void insert_backup_row(DatabaseLock& lock, const BackupEntry& entry);
// Inside the caller's transaction: every row, all tools, newest first by creation time text, then by
// larger id.
std::vector<BackupEntry> backups_newest_first(DatabaseLock& lock);
// Inside the caller's transaction; a row already gone is no failure.
void delete_backup_row(DatabaseLock& lock, std::string_view id);

}  // namespace orvane
