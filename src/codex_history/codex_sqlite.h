#pragma once
// How this program opens the Codex tool's own SQLite state databases. Table and column names in
// statements always come from fixed names of this program; every value is bound.
//
// A writer that dies inside a transaction (Codex killed, a crash of ours) leaves a "hot" rollback
// journal beside the database, and the file may hold half of that transaction until a read-write
// connection plays the journal back. A read-only connection cannot, so it refuses every read; Codex
// plays it back itself when it next starts, and the history operations do it before they read.
#include <filesystem>
#include <string>

#include "base/sqlite_database.h"

namespace orvane {

// Read-only, busy timeout 2000 ms, a small page cache. A database with a hot journal is refused with
// a Message that names it (`interrupted_write_refusal`).
SqliteDatabase open_codex_state_readonly(const std::filesystem::path& path);
// Read-write (the file must exist), busy timeout 2000 ms, a small page cache.
SqliteDatabase open_codex_state_readwrite(const std::filesystem::path& path);

// Whether the database has a hot journal: a read-only connection would be refused.
bool has_hot_journal(const std::filesystem::path& path);
// Plays a hot journal back through one read-write open and read, as Codex does when it starts. Only
// while nothing else writes the database: Codex not running, the history lock held. A database without
// one is left alone. Failure: a Message that names the database.
void roll_back_interrupted_write(const std::filesystem::path& path);

std::string interrupted_write_refusal(const std::filesystem::path& path);

}  // namespace orvane
