#pragma once
// What a process that died in the middle of rewriting a tool's files left behind, resolved at the next
// start before any command runs: a switch or restore that never reached its commit is undone from the
// backup taken just before it, and backup files whose row was never committed are removed.
#include <filesystem>
#include <string>
#include <vector>

#include "configuration/config_backups.h"
#include "local_state/switch_lock.h"

namespace orvane {

// Puts back, for every tool with a record of a change in progress, the files that already hold their
// new contents (checked by fingerprint, then read back), so the files agree again with the database,
// which the change never reached; then drops the record. A file that holds neither its old nor its new
// contents was changed by someone else since and is left as it is. A record whose backup cannot be read
// now (a locked keychain) is kept for the next start, and so is, untouched, a record of a kind this
// version does not know (its writer's to finish). Each tool's files are put back under its switch lock,
// like any other rewrite of them. Answers one line per record for the crash log.
std::vector<std::string> undo_interrupted_changes(const BackupContext& ctx, ToolSwitchLocks& locks);

// Removes "{id}.zelkbackup" files in the backups directory that no row names and that were last written
// before `started` (a backup of this process may be between its file and its row). Failures are
// ignored: the file is then tried again at the next start. Answers how many were removed.
size_t remove_backup_files_without_row(const BackupContext& ctx, std::filesystem::file_time_type started);

}  // namespace orvane
