#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding).
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

std::string base64_encode(std::string_view bytes);
// Strict and canonical: length a multiple of 4, padding only at the end, no white space, and unused
// trailing bits zero. Anything else gives none.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvane
