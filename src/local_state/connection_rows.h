#pragma once
// Table `connections` and the settings that say what each tool is switched to ("active:{provider}",
// "activated_at:{provider}", and the "official_baseline:{provider}" that the activation commit keeps):
// every statement on the table runs here, and every change of those settings (through the settings'
// owner, local_state/database.h), each under the database lock, the multi-step ones in one
// transaction.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "local_state/connection_record.h"
#include "local_state/database.h"
#include "local_state/stored_row.h"

namespace orvane {

inline constexpr std::string_view kConnectionMissing = "连接不存在或已被删除";
inline constexpr std::string_view kActivationTargetMismatch = "目标 Connection 不存在或 Provider 不匹配";

// Active connections first, then by creation time text; equal times by id so the order is stable.
// A provider, kind, state or ownership text this version does not know is kept as read (see the
// record). A row holding a value this version cannot read (local_state/stored_row.h: NULL in a required
// column, a value of another type, text that is no UTF-8) is left out, kept as it is, and named by
// `unreadable_connection_rows`.
std::vector<ConnectionRecord> list_connections(Database& db);
// Such a row throws "连接记录“{id}”本版本无法读取（{column}），已原样保留".
std::optional<ConnectionRecord> load_connection(Database& db, std::string_view id);
// The rows `list_connections` leaves out, in the order they were stored.
std::vector<UnreadableRow> unreadable_connection_rows(Database& db);
void insert_connection_row(Database& db, const ConnectionRecord& record);
// Stores name, group (id, name, platform), endpoint, model and reasoning effort of the row with the
// record's id. Throws "连接不存在或已被删除" when no row has that id.
void update_connection_row(Database& db, const ConnectionRecord& record);
// Throws "连接不存在或已被删除" when no row has that id.
void delete_connection_row(Database& db, std::string_view connection_id);

// "active:{provider}": a connection id, "official:{provider}", "restored:{provider}" after a restore
// without a connection, or "{mode}:{provider}" as the dashboard's repair found the tool.
std::optional<std::string> active_connection_setting(Database& db, Provider provider);
// "activated_at:{provider}": the time text of the tool's last activation or restore.
std::optional<std::string> last_activation_time(Database& db, Provider provider);
std::optional<std::string> official_baseline_backup(Database& db, Provider provider);

// The dashboard's repair: in one transaction every connection of the tool "ready", the one named by
// `value` (unless it is no stored connection of this tool) "active" with `time` as its last activation,
// and "active:{provider}" = `value`, unless that setting holds a value this version cannot read, which
// stays as it is.
void mark_connection_active(Database& db, Provider provider, std::string_view value, std::string_view time);

// What a commit does with the tool's official baseline ("official_baseline:{provider}"): exactly one
// of leaving it as it is, naming a backup, or removing it.
struct KeepBaseline {
  bool operator==(const KeepBaseline&) const = default;
};
struct StoreBaseline {
  std::string backup_id;
  bool operator==(const StoreBaseline&) const = default;
};
struct ClearBaseline {
  bool operator==(const ClearBaseline&) const = default;
};
using BaselineChange = std::variant<KeepBaseline, StoreBaseline, ClearBaseline>;

// A finished switch or restore, in one transaction: what `mark_connection_active` writes plus
// "activated_at:{provider}" = `time`; the baseline change; and the tool's record of a change in
// progress removed, since this commit is what ends the change.
struct ActivationCommit {
  Provider provider = Provider::Codex;
  std::string_view value;
  std::string_view time;
  // The value must name a stored connection of this tool (unless it is "official:…"); otherwise
  // "目标 Connection 不存在或 Provider 不匹配" and nothing is written.
  bool require_target = true;
  BaselineChange baseline = KeepBaseline{};
};
void commit_activation(Database& db, const ActivationCommit& commit);

}  // namespace orvane
