/*
 * Seals and opens a whole backup container in memory with OpenSSL's ChaCha20-Poly1305.
 * encrypt_backup draws a fresh nonce, encrypts into a buffer of the plaintext's size through
 * update_all, reads the tag after the final step, and appends magic, nonce, ciphertext and tag.
 * decrypt_backup splits a container the same way, decrypts through the same helper, sets the
 * expected tag and lets the final step verify it. If verification fails, the decrypted bytes are
 * wiped before the error is thrown.
 */
#include "base/backup_container.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/app_error.h"
#include "base/os_random.h"

namespace orvane {

namespace {

// ChaCha20's 32-bit block counter: at most 2^32 - 1 blocks of 64 bytes after the Poly1305 key block.
constexpr uint64_t kMaxPlaintext = ((uint64_t{1} << 32) - 1) * 64;
// 2^30 stays below INT_MAX, so each static_cast<int> length in update_all is exact; a 3 GiB input
// takes three calls of 1 GiB.
constexpr size_t kChunk = size_t{1} << 30;

// Lets unique_ptr free the context, so each throw after it is created releases it without extra
// code.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Runs the cipher over `input` into `output` (same size) in chunks that fit the library's int lengths.
bool update_all(EVP_CIPHER_CTX* ctx, std::string_view input, std::string& output, bool encrypt) {
  size_t done = 0;
  while (done < input.size()) {
    const size_t n = std::min(kChunk, input.size() - done);
    int out_len = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, bytes_of(output) + done, &out_len, bytes_of(input) + done,
                                               static_cast<int>(n))
                           : EVP_DecryptUpdate(ctx, bytes_of(output) + done, &out_len, bytes_of(input) + done,
                                               static_cast<int>(n));
    // A stream cipher returns exactly as many bytes as it takes; any other count would leave part
    // of the output unwritten, so it counts as failure.
    if (ok != 1 || static_cast<size_t>(out_len) != n) return false;
    done += n;
  }
  return true;
}

}  // namespace

std::string encrypt_backup(std::string_view plaintext, const BackupKey& key) {
  if (plaintext.size() > kMaxPlaintext) throw message_error(kBackupEncryptFailed);
  std::string nonce;
  try {
    nonce = os_random_bytes(kBackupNonceSize);
  } catch (const AppError&) {
    throw message_error(kBackupEncryptFailed);
  }
  CipherContext ctx(EVP_CIPHER_CTX_new());
  std::string sealed(plaintext.size(), '\0');
  // ChaCha20-Poly1305 holds no bytes back, so Final must write none (checked below); the tag can
  // only be read after Final.
  int final_len = 0;
  unsigned char scratch[kBackupTagSize];
  unsigned char tag[kBackupTagSize];
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), bytes_of(nonce)) != 1 ||
      !update_all(ctx.get(), plaintext, sealed, true) ||
      EVP_EncryptFinal_ex(ctx.get(), scratch, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kBackupTagSize, tag) != 1) {
    throw message_error(kBackupEncryptFailed);
  }
  std::string out;
  out.reserve(kBackupMagic.size() + kBackupNonceSize + sealed.size() + kBackupTagSize);
  // Example: a 5-byte plaintext gives 7 + 12 + 5 + 16 = 40 bytes.
  out.append(kBackupMagic).append(nonce).append(sealed).append(reinterpret_cast<const char*>(tag), kBackupTagSize);
  return out;
}

std::string decrypt_backup(std::string_view container, const BackupKey& key) {
  const size_t header = kBackupMagic.size() + kBackupNonceSize;
  // A short container or one with other leading bytes is reported as not a backup, not as a
  // damaged one.
  if (container.size() < header || container.substr(0, kBackupMagic.size()) != kBackupMagic) {
    throw message_error(kNotABackup);
  }
  const std::string_view rest = container.substr(header);
  // A container of exactly header plus 16 bytes passes and decrypts to an empty string; the upper
  // bound matches encrypt_backup's.
  if (rest.size() < kBackupTagSize || rest.size() - kBackupTagSize > kMaxPlaintext) {
    throw message_error(kBackupUndecryptable);
  }
  const std::string_view nonce = container.substr(kBackupMagic.size(), kBackupNonceSize);
  const std::string_view ciphertext = rest.substr(0, rest.size() - kBackupTagSize);
  std::string tag(rest.substr(ciphertext.size()));

  CipherContext ctx(EVP_CIPHER_CTX_new());
  std::string plaintext(ciphertext.size(), '\0');
  int final_len = 0;
  unsigned char scratch[kBackupTagSize];
  // DecryptFinal checks the tag in constant time over all 16 bytes.
  const bool ok = ctx &&
                  EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), bytes_of(nonce)) == 1 &&
                  update_all(ctx.get(), ciphertext, plaintext, false) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kBackupTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), scratch, &final_len) == 1;
  if (!ok) {
    // update_all has already written plaintext before the tag was checked, so it is wiped, not
    // just dropped.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    throw message_error(kBackupUndecryptable);
  }
  return plaintext;
}

}  // namespace orvane
