#pragma once
// The encrypted backup container: "ZELKBK1", a 12-byte random nonce, the ChaCha20-Poly1305
// ciphertext and its 16-byte tag (no associated data).
#include <array>
#include <string>
#include <string_view>

namespace orvane {

using BackupKey = std::array<unsigned char, 32>;

inline constexpr std::string_view kBackupMagic = "ZELKBK1";
inline constexpr size_t kBackupNonceSize = 12;
inline constexpr size_t kBackupTagSize = 16;
inline constexpr std::string_view kBackupEncryptFailed = "配置备份加密失败";
inline constexpr std::string_view kNotABackup = "不是有效的 Orvane 加密备份";
inline constexpr std::string_view kBackupUndecryptable = "备份无法解密，可能已损坏或来自其他设备";

// Throws AppError Message "配置备份加密失败".
std::string encrypt_backup(std::string_view plaintext, const BackupKey& key);
// Throws "不是有效的 Orvane 加密备份" (too short, wrong magic) or "备份无法解密，可能已损坏或来自其他
// 设备" (no room for the tag, or the tag does not verify). No plaintext leaves before the tag verified.
std::string decrypt_backup(std::string_view container, const BackupKey& key);

}  // namespace orvane
