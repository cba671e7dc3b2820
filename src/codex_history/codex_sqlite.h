#pragma once
// How this program opens the Codex tool's own SQLite state databases. Table and column names in
// statements always come from fixed names of this program; every value is bound.
#include <filesystem>

#include "base/sqlite_database.h"

namespace orvane {

// Read-only, busy timeout 2000 ms, a small page cache.
SqliteDatabase open_codex_state_readonly(const std::filesystem::path& path);
// Read-write (the file must exist), busy timeout 2000 ms, a small page cache.
SqliteDatabase open_codex_state_readwrite(const std::filesystem::path& path);

}  // namespace orvane
