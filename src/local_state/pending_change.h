#pragma once
// The record of a switch or backup restore that is rewriting a tool's files. It is committed with the
// row of the backup taken just before the first file is replaced, and removed by the commit that ends
// the change, so a process that dies in between leaves it behind: the next start finds it and puts the
// tool's files back from that backup. One record per tool, kept in the setting
// "pending_change:{provider}".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_state/database.h"
#include "local_state/provider.h"

namespace orvane {

enum class PendingChangeKind { Switch, Restore };

// One of the tool's files: its SHA-256 before the change and after it; none while it does not exist.
struct PendingFile {
  std::string path;  // as the backup names it (UTF-8, lossy); for the log and the check against the backup
  std::optional<std::string> before;
  std::optional<std::string> after;

  bool operator==(const PendingFile&) const = default;
};

struct PendingChange {
  PendingChangeKind kind = PendingChangeKind::Switch;
  Provider provider = Provider::Codex;
  std::string backup_id;  // the backup holding the files as they were before the change
  std::string target;     // the connection switched to, or the backup being restored
  std::vector<PendingFile> files;  // in the order of the backup's files

  bool operator==(const PendingChange&) const = default;
};

// The fingerprint a record keeps of file contents.
std::string pending_fingerprint(std::string_view bytes);

// Inside the caller's transaction (the one that inserts the backup's row).
void store_pending_change(DatabaseLock& lock, const PendingChange& change);
// Inside the caller's transaction (the one that ends the change); nothing happens without a record.
void clear_pending_change(DatabaseLock& lock, Provider provider);
// On its own, for a change that ended without a commit (refused or undone in the same process).
void clear_pending_change(Database& db, Provider provider);

// Every tool's record, in tool order. A record that cannot be read is answered with no files and an
// empty backup id, so the caller can report and drop it rather than stop on it.
std::vector<PendingChange> pending_changes(Database& db);

}  // namespace orvane
