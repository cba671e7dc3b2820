#pragma once
// SQLite opens its files (a database, its rollback journal, its WAL and shared-memory files) with a
// plain blocking open(2): a pipe put where a database or its journal belongs would stop the opening
// thread until some writer appears, which may be never. Once guarded, every file SQLite's unix layer
// opens is opened without waiting and checked on that very descriptor, so there is no moment between
// the check and the open in which the name could be changed: whatever is not a regular file (or a
// folder, which SQLite opens to flush it, or the system's random and null devices, which it reads)
// is closed again and the open fails at once.
#include <filesystem>
#include <optional>

namespace orvane {

// Guards every later SQLite open in this process; the first call does it, later calls return at once.
// Throws AppError Io when SQLite's file layer cannot be guarded.
void guard_sqlite_file_opens();

// The file that the guard last refused on this thread (the name SQLite asked for), and forgets it.
std::optional<std::filesystem::path> take_refused_sqlite_file();

}  // namespace orvane
