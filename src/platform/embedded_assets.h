#pragma once
// The front end's build output, compressed with Brotli at build time (tools/embed_assets.cpp).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::platform {

struct EmbeddedAsset {
  const char* path;                 // begins with "/"
  const unsigned char* compressed;  // Brotli stream
  size_t compressed_size;
  size_t size;                      // decompressed size
};

std::span<const EmbeddedAsset> embedded_assets();

}  // namespace orvane::platform
