#include "codex_history/codex_sqlite.h"

#include <system_error>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// A small page cache (512 KiB; with it a sort holds at most about 1 MiB before it goes to a temporary
// file): the history commands pass over a state database of any size once, so a larger cache would only
// make their memory grow with the number of threads.
constexpr SqliteOpenOptions kCodexOptions{.busy_timeout_ms = 2000, .cache_kib = 512};

// The first read takes the shared lock, which is where SQLite looks for a hot journal.
int first_read(SqliteDatabase& db) { return db.try_execute("SELECT count(*) FROM sqlite_master"); }

bool refused_for_hot_journal(SqliteDatabase& db) { return first_read(db) == SQLITE_READONLY_ROLLBACK; }

std::string shown(const fs::path& path) { return utf8_lossy(path.string()); }

}  // namespace

std::string interrupted_write_refusal(const fs::path& path) {
  return fmt::format("Codex 数据库 {} 留有一次中断写入的回滚日志，只读方式无法读取；请完全退出 Codex 后重试，"
                     "届时会先回滚这次未完成的写入",
                     shown(path));
}

SqliteDatabase open_codex_state_readonly(const fs::path& path) {
  SqliteDatabase db = SqliteDatabase::open(path, SqliteAccess::ReadOnly, kCodexOptions);
  // Other failures of the first read (not a database, locked) surface with the statements that follow.
  if (refused_for_hot_journal(db)) throw message_error(interrupted_write_refusal(path));
  return db;
}

SqliteDatabase open_codex_state_readwrite(const fs::path& path) {
  return SqliteDatabase::open(path, SqliteAccess::ReadWrite, kCodexOptions);
}

bool has_hot_journal(const fs::path& path) {
  std::error_code ec;
  fs::path journal = path;
  journal += "-journal";
  // Without a journal of some length there is nothing to play back; the open is only paid when there is.
  const auto size = fs::file_size(journal, ec);
  if (ec || size == 0) return false;
  try {
    SqliteDatabase db = SqliteDatabase::open(path, SqliteAccess::ReadOnly, kCodexOptions);
    return refused_for_hot_journal(db);
  } catch (const AppError&) {
    return false;  // a file that does not open at all is reported by the read that follows
  }
}

void roll_back_interrupted_write(const fs::path& path) {
  if (!has_hot_journal(path)) return;
  std::string failure;
  try {
    SqliteDatabase db = open_codex_state_readwrite(path);
    if (first_read(db) != SQLITE_OK) failure = db.last_error_message();
  } catch (const AppError& e) {
    failure = e.detail();
  }
  if (failure.empty() && has_hot_journal(path)) failure = "回滚日志仍未消失";
  if (!failure.empty()) {
    throw message_error(
        fmt::format("Codex 数据库 {} 留有一次中断写入的回滚日志，自动回滚失败：{}", shown(path), failure));
  }
}

}  // namespace orvane
