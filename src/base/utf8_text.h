#pragma once
// UTF-8 checks for text that comes from other programs' files.
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// nullopt when valid; otherwise a description of the first fault in the decoder's usual wording
// ("invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 7").
std::optional<std::string> utf8_fault(std::string_view bytes);
// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orvane
