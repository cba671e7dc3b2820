#pragma once
// SHA-256 fed piece by piece, for files that are streamed rather than held whole.
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orvane {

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
  evp_md_ctx_st* ctx_;
};

}  // namespace orvane
