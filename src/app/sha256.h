#pragma once
// SHA-256 as 64 lower-case hexadecimal characters.
#include <string>
#include <string_view>

namespace orvane {

std::string sha256_hex(std::string_view bytes);

}  // namespace orvane
