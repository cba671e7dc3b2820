#pragma once
// Start-up steps for the application's local state, in the order setup calls them: the database and
// the configuration backup directory. (The configuration directories and the login session have
// their own start-up helpers in their modules.)
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "local_state/database.h"

namespace orvane {

// "zelk-desktop.sqlite3" in the data directory: the directory is created (AppError Io), then the
// database is opened and migrated (AppError Database).
std::shared_ptr<Database> open_app_database(const std::filesystem::path& app_data_dir);

// "backups" in the data directory, created when missing and set to 0700 on every start (AppError Io).
std::filesystem::path prepare_backups_dir(const std::filesystem::path& app_data_dir);

// One line per setting and row of the database that this version cannot read (local_state/stored_row.h)
// and so leaves byte for byte, saying what it does instead, for the crash log at start. The records of
// changes in progress are not among them: start-up's own handling of those says what it left alone.
std::vector<std::string> unreadable_local_state_notes(Database& db);

}  // namespace orvane
