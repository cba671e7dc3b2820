#pragma once
// One row of table `backups`: the index of a configuration backup file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "local_state/provider.h"

namespace orvane {

struct BackupEntry {
  std::string id;
  Provider provider = Provider::Codex;
  std::optional<std::string> connection_id;
  std::string connection_name;
  std::string created_at;
  int64_t file_count = 0;
  std::string path;  // the encrypted backup file; never sent to the page
  // The stored text of a provider this program does not know (a newer version's tool, a hand edit),
  // kept as read: the backup is listed with it, but belongs to no tool, so `provider` means nothing
  // and nothing of this version restores it or prunes it (`backup_is_understood`).
  std::string unknown_provider;

  bool operator==(const BackupEntry&) const = default;
};

// The provider as stored and shown: the known tool's text, or the unknown text as read.
std::string_view stored_provider_text(const BackupEntry& entry);

// Whether this version knows the backup's tool. One it does not names files of a tool this version
// cannot manage, so the backup is only listed: never restored, verified against, or pruned.
bool backup_is_understood(const BackupEntry& entry);

// The refusal of an action on a backup of an unknown tool, for example
// 备份 Provider“future_tool”无法识别，不能恢复; `action` is the verb ("恢复").
std::string unknown_backup_refusal(const BackupEntry& entry, std::string_view action);

}  // namespace orvane
