#pragma once
// Guarded writes to a Codex state database. Every statement names the value it expects to find, and
// updates of existing rows must change exactly one row; otherwise another program changed the data
// and the write is refused. The caller holds the transaction.
#include <string>
#include <string_view>
#include <vector>

#include "codex_history/codex_sqlite.h"
#include "codex_history/history_records.h"
#include "codex_history/rollout_rewrite.h"

namespace orvane {

// Only (threads, id), (local_thread_catalog, thread_id) and (local_thread_catalog, id) are accepted:
// these names go into the statements.
void check_row_change_key(const std::string& table, const std::string& key_column);

// Every change of `changes` written in `direction`, inside the caller's transaction, from one table of
// guarded statements shared by the migration, its rollback, the restore and the restore's undo.
// Migrating: provider rows, has_user_event, cwd, catalog rows inserted, catalog metadata, sync state,
// each statement guarded by the value the migration read. Reverting: the same table from its end, each
// list from its last record, each statement guarded by the value the migration wrote (and a catalog
// row deleted only while it still holds the provider the migration gave it). Every statement must
// change exactly one row; otherwise the text naming the row ends in `row_changed` (for example
// "在预览后发生变化"); catalog metadata and sync state keep their own texts. A sync-state or catalog
// metadata field that the migration left as it was is written in neither direction.
void write_guarded_database_changes(SqliteDatabase& db, const DatabaseChanges& changes, RewriteDirection direction,
                                    std::string_view row_changed);

}  // namespace orvane
