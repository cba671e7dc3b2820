#include "base/text_position.h"

namespace orvane {

TextPosition text_position(std::string_view text, size_t offset) {
  TextPosition position;
  if (offset > text.size()) offset = text.size();
  for (size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((byte & 0xC0) != 0x80 && byte != '\r') {
      ++position.column;
    }
  }
  return position;
}

}  // namespace orvane
