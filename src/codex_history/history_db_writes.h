#pragma once
// Guarded writes to a Codex state database. Every statement names the value it expects to find, and
// updates of existing rows must change exactly one row; otherwise another program changed the data
// and the write is refused. The caller holds the transaction.
#include <string>
#include <vector>

#include "codex_history/codex_sqlite.h"
#include "codex_history/history_records.h"
#include "codex_history/row_locator.h"

namespace orvane {

// Only (threads, id), (local_thread_catalog, thread_id) and (local_thread_catalog, id) are accepted:
// these names go into the statements.
void check_row_change_key(const std::string& table, const std::string& key_column);

// The migration's writes in order: provider rows, thread repairs, catalog inserts, metadata, sync state.
void apply_database_changes(SqliteDatabase& db, const DatabaseChanges& changes);
// The migration's rollback of a committed database (only the two revert operations count rows).
void rollback_database_changes(SqliteDatabase& db, const DatabaseChanges& changes);

void apply_catalog_metadata_changes(SqliteDatabase& db, const std::vector<CatalogMetadataChange>& changes);
void revert_catalog_metadata_changes(SqliteDatabase& db, const std::vector<CatalogMetadataChange>& changes);
void apply_sync_state_changes(SqliteDatabase& db, const std::vector<CatalogSyncStateChange>& changes);
void revert_sync_state_changes(SqliteDatabase& db, const std::vector<CatalogSyncStateChange>& changes);

// Single guarded statements shared with the restore. Each returns the number of rows changed. The
// locators only speed up finding the row; the guard in the statement stays the same.
int64_t update_provider_row(SqliteDatabase& db, RowLocators& locators, const DatabaseRowChange& row,
                            bool write_original);
int64_t update_has_user_event(SqliteDatabase& db, RowLocators& locators, const std::string& thread_id,
                              const std::optional<int64_t>& value, const std::optional<int64_t>& expected);
int64_t update_cwd(SqliteDatabase& db, RowLocators& locators, const std::string& thread_id,
                   const std::optional<std::string>& value, const std::optional<std::string>& expected);
void insert_catalog_row(SqliteDatabase& db, const CatalogInsertChange& insert);

}  // namespace orvane
