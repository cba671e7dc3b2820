/*
 * Prepares the database and the backups directory in the data directory at start, turning
 * filesystem failures into AppError Io, and gathers one crash-log line for each stored setting,
 * connection row and backup row this version cannot read. The unreadable settings come from the
 * database itself, and the unreadable rows from each table's own reader.
 */
#include "local_state/local_state_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/app_error.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/pending_change.h"

namespace orvane {

namespace {
void make_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports failure through the error code rather than by throwing, so the code
  // is turned into AppError Io here; an existing directory is no failure.
  if (ec) throw AppError::io_errno(ec.value());
}
}  // namespace

std::shared_ptr<Database> open_app_database(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path file = app_data_dir / kDatabaseFileName;
  // The directory holding the file is created first so that the open finds it.
  make_directories(file.parent_path());
  return Database::open(file);
}

std::filesystem::path prepare_backups_dir(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path dir = app_data_dir / "backups";
  make_directories(dir);
  // The mode is set on every start, not only on creation, so a backups directory left with wider
  // permissions is narrowed back to owner-only.
  if (::chmod(dir.c_str(), 0700) != 0) throw AppError::io_errno(errno);
  return dir;
}

std::vector<std::string> unreadable_local_state_notes(Database& db) {
  std::vector<std::string> notes;
  for (const UnreadableSetting& setting : db.unreadable_settings()) {
    // Without a shown key the key itself cannot be read, so the note can name only what the
    // setting holds.
    if (!setting.shown_key) {
      notes.push_back(fmt::format("设置表中有一项的键是本版本无法读取的 {}，已原样保留", setting.what));
    } else if (!is_pending_change_setting(*setting.shown_key)) {
      notes.push_back(fmt::format("设置“{}”的值是本版本无法读取的 {}，已原样保留，本版本按未设置处理",
                                  *setting.shown_key, setting.what));
    }
  }
  for (const UnreadableRow& row : unreadable_connection_rows(db)) {
    notes.push_back(
        fmt::format("连接记录“{}”本版本无法读取（{}），已原样保留，不在连接列表中显示", row.shown_id, row.what));
  }
  for (const UnreadableRow& row : unreadable_backup_rows(db)) {
    notes.push_back(fmt::format("备份记录“{}”本版本无法读取（{}），已原样保留，不在备份列表中显示，也不会被自动清理",
                                row.shown_id, row.what));
  }
  return notes;
}

}  // namespace orvane
