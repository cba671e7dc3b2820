/*
 * Reads the backup master key from the keychain and decodes and checks it. A key is created and
 * stored only when the entry is absent, and only under a process-wide lock. The encrypt and
 * decrypt wrappers fetch the key for each call and wipe it afterwards. Keychain failures become
 * application errors.
 */
#include "local_state/backup_master_key.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/base64.h"
#include "base/os_random.h"

namespace orvane {

namespace {

// An empty result is what makes `backup_master_key` create a key; a keychain failure throws
// instead.
std::optional<SecretString> read_key_text(const KeychainEntry& entry) {
  try {
    return entry.password();
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法读取备份加密密钥：{}", e.what()));
  }
}

// Two first uses at the same moment would each store a key, and whatever was sealed with the
// overwritten one could never be opened again: creation re-reads and stores under this lock.
std::mutex& creation_lock() {
  static std::mutex lock;
  return lock;
}

SecretString create_key_text(const KeychainEntry& entry) {
  // The raw bytes are wiped as soon as their Base64 text exists; only the text is stored and
  // returned.
  std::string raw = os_random_bytes(32);
  SecretString text(base64_encode(raw));
  OPENSSL_cleanse(raw.data(), raw.size());
  try {
    entry.set_password(text.reveal());
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法保存备份加密密钥：{}", e.what()));
  }
  return text;
}

}  // namespace

BackupKey backup_master_key(Keychain& keychain) {
  const KeychainEntry entry = keychain_entry(keychain, kBackupMasterKeyAccount);
  std::optional<SecretString> text = read_key_text(entry);
  if (!text) {
    // Re-reading under the lock lets a caller that waited find the key the first caller stored.
    std::lock_guard<std::mutex> guard(creation_lock());
    text = read_key_text(entry);
    if (!text) text = create_key_text(entry);
  }
  std::optional<std::string> raw = base64_decode(text->reveal());
  text.reset();
  if (!raw) throw message_error(kMasterKeyCorrupt);
  // Any decoded length other than the key's fails rather than being replaced; the decoded bytes
  // are wiped first.
  if (raw->size() != BackupKey{}.size()) {
    OPENSSL_cleanse(raw->data(), raw->size());
    throw message_error(kMasterKeyBadLength);
  }
  BackupKey key;
  std::copy(raw->begin(), raw->end(), key.begin());
  OPENSSL_cleanse(raw->data(), raw->size());
  return key;
}

std::string encrypt_backup_with_keychain_key(Keychain& keychain, std::string_view plaintext) {
  BackupKey key = backup_master_key(keychain);
  std::string out = encrypt_backup(plaintext, key);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string decrypt_backup_with_keychain_key(Keychain& keychain, std::string_view container) {
  BackupKey key = backup_master_key(keychain);
  try {
    std::string out = decrypt_backup(container, key);
    OPENSSL_cleanse(key.data(), key.size());
    return out;
  } catch (...) {
    OPENSSL_cleanse(key.data(), key.size());
    throw;
  }
}

}  // namespace orvane
