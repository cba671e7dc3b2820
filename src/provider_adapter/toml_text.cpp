/*
 * Builds TOML text pieces: it escapes any text into a basic string literal, writes a key bare when
 * all its characters allow it and quoted otherwise, and joins key parts into a dotted key, quoting
 * each part on its own.
 */
#include "provider_adapter/toml_text.h"

#include <fmt/format.h>

namespace orvane {

std::string toml_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string toml_key_text(std::string_view key) {
  // An empty key cannot be bare, so it is quoted.
  bool bare = !key.empty();
  for (const char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) bare = false;
  }
  return bare ? std::string(key) : toml_string_literal(key);
}

std::string toml_dotted_key_text(const TomlKeyPath& path) {
  std::string out;
  for (const auto& part : path) {
    // A dot inside a part stays inside it, because that part is quoted: {"a.b", "c"} gives
    // "a.b".c.
    if (!out.empty()) out.push_back('.');
    out += toml_key_text(part);
  }
  return out;
}

}  // namespace orvane
