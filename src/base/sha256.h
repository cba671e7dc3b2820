#pragma once
// SHA-256 as 64 lower-case hexadecimal characters, of one text or of data fed in pieces.
#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace orvane {

std::string sha256_hex(std::string_view bytes);

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The field as its length (8 bytes, little-endian) followed by its bytes.
  void update_length_prefixed(std::string_view field);
  // 64 lower-case hexadecimal digits; the stream cannot be fed afterwards.
  std::string finish_hex();

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace orvane
