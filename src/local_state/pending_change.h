#pragma once
// The record of a switch or backup restore that is rewriting a tool's files. It is committed with the
// row of the backup taken just before the first file is replaced, and removed by the commit that ends
// the change, so a process that dies in between leaves it behind: the next start finds it and puts the
// tool's files back from that backup. One record per tool, kept in the setting
// "pending_change:{provider}".
//
// A record this version cannot read (a kind a newer version writes, a hand edit, a damaged file: a body
// it cannot read, a value stored as no UTF-8 text) is the writer's to finish: it is kept byte for byte,
// nothing is done for it, and while it is there no switch or restore of that tool may start one of its
// own, since that would overwrite it.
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
  // Set for a record this version cannot act on, saying why as the note and the refusal show it:
  // 类型“rollback-v3” (a kind it does not know), 格式无法识别 (no object with a kind text), 类型“switch”的
  // 内容无法读取 (a known kind whose body it cannot read), 存储的值是 Blob (a value that is no UTF-8
  // text). `kind`, `target` and `files` then mean nothing.
  std::optional<std::string> unreadable;

  bool operator==(const PendingChange&) const = default;
};

// The fingerprint a record keeps of file contents.
std::string pending_fingerprint(std::string_view bytes);

// Whether this version knows what the record's change was and so how to undo it.
bool pending_change_is_understood(const PendingChange& change);

// The refusal of a switch or restore of a tool whose record this version cannot read, for example
// Codex 有一条本版本无法识别的未完成配置更改记录（类型“rollback-v3”）…
std::string unknown_pending_change_refusal(const PendingChange& change);

// The start-up note for such a record: kept, nothing done, and what the tool's switches do meanwhile.
std::string unknown_pending_change_note(const PendingChange& change);

// Inside the caller's transaction (the one that inserts the backup's row). Throws the refusal above,
// leaving the stored record as it is, when the tool holds a record this version cannot read.
void store_pending_change(DatabaseLock& lock, const PendingChange& change);
// Inside the caller's transaction (the one that ends the change); nothing happens without a record, nor
// to a record this version cannot read.
void clear_pending_change(DatabaseLock& lock, Provider provider);
// On its own, for a change that ended without a commit (refused or undone in the same process).
void clear_pending_change(Database& db, Provider provider);

// Every tool's record, in tool order. A record this version cannot read is answered with `unreadable`
// set and, when it names one, its backup id (which retention then keeps).
std::vector<PendingChange> pending_changes(Database& db);

// Whether the setting `key` holds a tool's record (start-up reports such records on their own).
bool is_pending_change_setting(std::string_view key);

}  // namespace orvane
