#pragma once
// The installation's backup master key: 32 random bytes kept in the keychain as standard Base64
// ("backup-master-key"). It is read on every use, created only when the entry is absent, and never
// replaced: a corrupt or wrong-length key fails, because replacing it would make every existing
// backup unreadable.
#include <string>
#include <string_view>

#include "base/backup_container.h"
#include "local_state/keychain.h"

namespace orvane {

inline constexpr std::string_view kMasterKeyCorrupt = "系统钥匙串中的备份密钥已损坏";
inline constexpr std::string_view kMasterKeyBadLength = "系统钥匙串中的备份密钥长度无效";

BackupKey backup_master_key(Keychain& keychain);
// `backup_master_key`, then the container operation; errors of either step pass unchanged.
std::string encrypt_backup_with_keychain_key(Keychain& keychain, std::string_view plaintext);
std::string decrypt_backup_with_keychain_key(Keychain& keychain, std::string_view container);

}  // namespace orvane
