#pragma once
// Bytes from the operating system's random source (getrandom), for nonces, keys and file names.
#include <cstddef>
#include <string>

namespace orvane {

// Throws AppError Io when the source fails.
std::string os_random_bytes(size_t count);
// `count` random bytes as lower-case hexadecimal text.
std::string os_random_hex(size_t count);

}  // namespace orvane
