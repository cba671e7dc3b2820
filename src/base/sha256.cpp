/*
 * Computes SHA-256 through an OpenSSL digest context. `sha256_hex` hashes one text in a single
 * pass, while `Sha256Stream` owns one context from construction to destruction and takes pieces
 * through `update` until `finish_hex` ends it. Every OpenSSL failure throws std::runtime_error.
 */
#include "base/sha256.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace orvane {

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.finish_hex();
}

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    throw std::runtime_error("SHA-256 failed");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

void Sha256Stream::update_length_prefixed(std::string_view field) {
  const uint64_t length = field.size();
  unsigned char prefix[8];
  // Byte i holds bits 8i to 8i+7 of the length, so a length of 5 gives 05 followed by seven zero
  // bytes; with this prefix, the fields "ab" then "c" hash differently from "a" then "bc".
  for (int i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * i));
  update(std::string_view(reinterpret_cast<const char*>(prefix), sizeof prefix));
  update(field);
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: the byte 0x3f becomes "3f".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace orvane
