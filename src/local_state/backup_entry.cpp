/*
 * Derives a backup's provider text, whether its tool is known, and the refusal for an action on
 * it, all from whether `unknown_provider` is empty.
 */
#include "local_state/backup_entry.h"

#include <fmt/format.h>

namespace orvane {

std::string_view stored_provider_text(const BackupEntry& entry) {
  return entry.unknown_provider.empty() ? provider_text(entry.provider) : std::string_view(entry.unknown_provider);
}

bool backup_is_understood(const BackupEntry& entry) { return entry.unknown_provider.empty(); }

std::string unknown_backup_refusal(const BackupEntry& entry, std::string_view action) {
  return fmt::format("备份 Provider“{}”无法识别，不能{}", entry.unknown_provider, action);
}

}  // namespace orvane
