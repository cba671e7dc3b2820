#include "codex_history/codex_sqlite.h"

namespace orvane {

namespace {

// A small page cache (512 KiB; with it a sort holds at most about 1 MiB before it goes to a temporary
// file): the history commands pass over a state database of any size once, so a larger cache would only
// make their memory grow with the number of threads.
constexpr SqliteOpenOptions kCodexOptions{.busy_timeout_ms = 2000, .cache_kib = 512};

}  // namespace

SqliteDatabase open_codex_state_readonly(const std::filesystem::path& path) {
  return SqliteDatabase::open(path, SqliteAccess::ReadOnly, kCodexOptions);
}

SqliteDatabase open_codex_state_readwrite(const std::filesystem::path& path) {
  return SqliteDatabase::open(path, SqliteAccess::ReadWrite, kCodexOptions);
}

}  // namespace orvane
