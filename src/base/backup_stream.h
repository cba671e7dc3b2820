#pragma once
// The encrypted backup container produced and read in pieces, so that a backup of any size passes
// through a fixed amount of memory. The bytes are exactly those of `encrypt_backup`: "ZELKBK1", the
// nonce, the ChaCha20-Poly1305 ciphertext and its tag.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/backup_container.h"
#include "base/unique_fd.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace orvane {

// Seals a plaintext given in pieces; the container's bytes go to the sink as they are produced.
// Every failure of the cipher or of the random source is "配置备份加密失败"; the sink's own
// failures pass unchanged.
class BackupSealer {
 public:
  using Sink = std::function<void(std::string_view)>;
  // Draws the nonce and hands the magic and the nonce to the sink.
  BackupSealer(const BackupKey& key, Sink sink);
  ~BackupSealer();
  BackupSealer(const BackupSealer&) = delete;
  BackupSealer& operator=(const BackupSealer&) = delete;

  void update(std::string_view plaintext);
  // Hands the tag to the sink; nothing may be added afterwards.
  void finish();

 private:
  EVP_CIPHER_CTX* ctx_;
  Sink sink_;
  std::string out_;
  uint64_t total_ = 0;
};

// Reads a container file as a stream of plaintext. Opening it checks the whole file's tag in one pass
// that hands nothing out, so no byte of an altered or foreign backup is ever parsed; the stream then
// decrypts the file a second time, block by block. Opening throws "不是有效的 Orvane 加密备份",
// "备份无法解密，可能已损坏或来自其他设备" or AppError Io.
class BackupFileReader : public std::streambuf {
 public:
  BackupFileReader(const std::filesystem::path& path, const BackupKey& key);
  ~BackupFileReader() override;
  BackupFileReader(const BackupFileReader&) = delete;
  BackupFileReader& operator=(const BackupFileReader&) = delete;

  // After the stream reached its end: whether the second pass met the same tag (the file did not
  // change between the passes).
  bool verified_again() const { return verified_again_; }
  // Back to the first plaintext byte, for another pass.
  void rewind();
  uint64_t plaintext_size() const { return plaintext_size_; }

 protected:
  int_type underflow() override;

 private:
  // Decrypts the next block into `plain_`; false at the end of the ciphertext.
  bool decrypt_block();
  void start_cipher();

  UniqueFd fd_;
  BackupKey key_{};
  unsigned char nonce_[kBackupNonceSize] = {};
  unsigned char tag_[kBackupTagSize] = {};
  uint64_t plaintext_size_ = 0;
  uint64_t done_ = 0;
  EVP_CIPHER_CTX* ctx_ = nullptr;
  std::string cipher_;
  std::string plain_;
  bool verified_again_ = false;
};

}  // namespace orvane
