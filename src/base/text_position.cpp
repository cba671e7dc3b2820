/*
 * Counts lines and columns by scanning the bytes before the offset.
 */
#include "base/text_position.h"

namespace orvane {

void advance_text_position(TextPosition& position, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((byte & 0xC0) != 0x80 && byte != '\r') {
      ++position.column;
    }
  }
}

TextPosition text_position(std::string_view text, size_t offset) {
  TextPosition position;
  advance_text_position(position, text.substr(0, offset));
  return position;
}

}  // namespace orvane
