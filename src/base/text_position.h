#pragma once
// Line and column of a byte offset, for error texts that must point at a place in another program's
// file without quoting what is written there (a secret could be on that line).
#include <cstddef>
#include <string_view>

namespace orvane {

struct TextPosition {
  size_t line = 1;    // from 1
  size_t column = 1;  // from 1, in characters
};

TextPosition text_position(std::string_view text, size_t offset);
// Moves `position` past `text`, counting as `text_position` does: for text that arrives in pieces.
void advance_text_position(TextPosition& position, std::string_view text);

}  // namespace orvane
