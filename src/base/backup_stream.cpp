/*
 * Streams the same container in 256 KiB blocks. BackupSealer sends the header from its
 * constructor, each block's ciphertext from update and the tag from finish, so the calls go in
 * that order. BackupFileReader reads header and tag by offset, decrypts the whole file once in its
 * constructor only to verify the tag, then restarts the cipher. As a streambuf, underflow decrypts
 * one block per refill and records a second tag check in verified_again_.
 */
#include "base/backup_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/app_error.h"
#include "base/os_random.h"

namespace orvane {

namespace {

// ChaCha20's 32-bit block counter: at most 2^32 - 1 blocks of 64 bytes after the Poly1305 key block.
constexpr uint64_t kMaxStreamPlaintext = ((uint64_t{1} << 32) - 1) * 64;
// Bounds the memory held in out_, cipher_ and plain_, and keeps each EVP length well inside int.
constexpr size_t kBlock = 256 * 1024;
constexpr size_t kHeader = kBackupMagic.size() + kBackupNonceSize;

unsigned char* byte_data(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* byte_data(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Loops because pread may return less than asked; reading at an explicit offset means the
// descriptor's file position never matters between passes.
void read_exactly(int fd, char* out, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) throw message_error(kBackupUndecryptable);  // the file shrank under us
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

}  // namespace

// The destructor does not run for a constructor that throws, so ctx_ is freed by hand on each
// throw below.
BackupSealer::BackupSealer(const BackupKey& key, Sink sink) : ctx_(EVP_CIPHER_CTX_new()), sink_(std::move(sink)) {
  std::string nonce;
  try {
    nonce = os_random_bytes(kBackupNonceSize);
  } catch (const AppError&) {
    EVP_CIPHER_CTX_free(ctx_);
    throw message_error(kBackupEncryptFailed);
  }
  if (ctx_ == nullptr ||
      EVP_EncryptInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key.data(), byte_data(std::string_view(nonce))) != 1) {
    EVP_CIPHER_CTX_free(ctx_);
    throw message_error(kBackupEncryptFailed);
  }
  std::string header(kBackupMagic);
  header += nonce;
  sink_(header);
}

BackupSealer::~BackupSealer() {
  EVP_CIPHER_CTX_free(ctx_);
  if (!out_.empty()) OPENSSL_cleanse(out_.data(), out_.size());
}

void BackupSealer::update(std::string_view plaintext) {
  // total_ is raised before the check, so once over the limit every later update fails too.
  total_ += plaintext.size();
  if (total_ > kMaxStreamPlaintext) throw message_error(kBackupEncryptFailed);
  while (!plaintext.empty()) {
    const size_t n = std::min(kBlock, plaintext.size());
    out_.resize(n);
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx_, byte_data(out_), &out_len, byte_data(plaintext), static_cast<int>(n)) != 1 ||
        static_cast<size_t>(out_len) != n) {
      throw message_error(kBackupEncryptFailed);
    }
    sink_(out_);
    plaintext.remove_prefix(n);
  }
}

void BackupSealer::finish() {
  unsigned char scratch[kBackupTagSize];
  unsigned char tag[kBackupTagSize];
  int final_len = 0;
  // Final adds no bytes for this cipher; the tag is only available after it.
  if (EVP_EncryptFinal_ex(ctx_, scratch, &final_len) != 1 || final_len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kBackupTagSize, tag) != 1) {
    throw message_error(kBackupEncryptFailed);
  }
  sink_(std::string_view(reinterpret_cast<const char*>(tag), kBackupTagSize));
}

BackupFileReader::BackupFileReader(const std::filesystem::path& path, const BackupKey& key) : key_(key) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_.valid()) throw AppError::io_errno(errno);
  try {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw AppError::io_errno(errno);
    const auto size = static_cast<uint64_t>(info.st_size);
    if (size < kHeader) throw message_error(kNotABackup);
    char header[kHeader];
    read_exactly(fd_.get(), header, kHeader, 0);
    if (std::string_view(header, kBackupMagic.size()) != kBackupMagic) throw message_error(kNotABackup);
    std::copy(header + kBackupMagic.size(), header + kHeader, nonce_);
    // A file of exactly header plus 16 bytes is a valid empty backup with plaintext_size_ 0.
    if (size - kHeader < kBackupTagSize || size - kHeader - kBackupTagSize > kMaxStreamPlaintext) {
      throw message_error(kBackupUndecryptable);
    }
    plaintext_size_ = size - kHeader - kBackupTagSize;
    // The tag is the last 16 bytes: for a 100-byte file, plaintext_size_ is 100 - 19 - 16 = 65 and
    // the tag is read at offset 84.
    read_exactly(fd_.get(), reinterpret_cast<char*>(tag_), kBackupTagSize, kHeader + plaintext_size_);
    ctx_ = EVP_CIPHER_CTX_new();
    if (ctx_ == nullptr) throw message_error(kBackupUndecryptable);
    // The first pass: the tag over everything, before any plaintext is handed out.
    start_cipher();
    // Each block lands in plain_, but no get area is set yet, so none of it reaches a reader.
    while (decrypt_block()) {
    }
    int final_len = 0;
    unsigned char scratch[kBackupTagSize];
    // DecryptFinal checks the tag in constant time over all 16 bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kBackupTagSize, tag_) != 1 ||
        EVP_DecryptFinal_ex(ctx_, scratch, &final_len) != 1) {
      throw message_error(kBackupUndecryptable);
    }
    rewind();
  } catch (...) {
    // The destructor will not run for a throwing constructor, so all cleanup is done here.
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(key_.data(), key_.size());
    if (!plain_.empty()) OPENSSL_cleanse(plain_.data(), plain_.size());
    throw;
  }
}

BackupFileReader::~BackupFileReader() {
  EVP_CIPHER_CTX_free(ctx_);
  OPENSSL_cleanse(key_.data(), key_.size());
  if (!plain_.empty()) OPENSSL_cleanse(plain_.data(), plain_.size());
}

void BackupFileReader::start_cipher() {
  // Re-initialising with the same key and nonce restarts the keystream; done_ at 0 makes
  // decrypt_block read from just after the header.
  if (EVP_DecryptInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key_.data(), nonce_) != 1) {
    throw message_error(kBackupUndecryptable);
  }
  done_ = 0;
}

void BackupFileReader::rewind() {
  start_cipher();
  verified_again_ = false;
  // An empty get area makes the next read call underflow, which decrypts the first block.
  setg(nullptr, nullptr, nullptr);
}

bool BackupFileReader::decrypt_block() {
  // Example: with plaintext_size_ 600 KiB the blocks are 256, 256 and 88 KiB, then n is 0.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, plaintext_size_ - done_));
  if (n == 0) return false;
  cipher_.resize(n);
  plain_.resize(n);
  read_exactly(fd_.get(), cipher_.data(), n, kHeader + done_);
  int out_len = 0;
  if (EVP_DecryptUpdate(ctx_, byte_data(plain_), &out_len, byte_data(std::string_view(cipher_)), static_cast<int>(n)) !=
          1 ||
      static_cast<size_t>(out_len) != n) {
    throw message_error(kBackupUndecryptable);
  }
  done_ += n;
  return true;
}

BackupFileReader::int_type BackupFileReader::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!decrypt_block()) {
    // A failed check is not thrown: the stream simply ends, and the caller must ask
    // verified_again(). Once it has matched, later calls skip it.
    if (!verified_again_) {
      int final_len = 0;
      unsigned char scratch[kBackupTagSize];
      verified_again_ = EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kBackupTagSize, tag_) == 1 &&
                        EVP_DecryptFinal_ex(ctx_, scratch, &final_len) == 1;
    }
    return traits_type::eof();
  }
  // The get area points into plain_, which the next refill overwrites only after the stream has
  // consumed it.
  setg(plain_.data(), plain_.data(), plain_.data() + plain_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace orvane
