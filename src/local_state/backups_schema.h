#pragma once
// The schema of table `backups`, apart from its statements (local_state/backup_rows.h): the database
// runs it each time it opens, and the statements need the open database.
#include <string_view>

namespace orvane {

// The table and its index, run with the rest of the schema each time the database opens.
inline constexpr std::string_view kBackupsSchema = R"sql(
CREATE TABLE IF NOT EXISTS backups (
  id TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  connection_id TEXT,
  connection_name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  file_count INTEGER NOT NULL,
  path TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_backups_created_at ON backups(created_at DESC);
)sql";

}  // namespace orvane
