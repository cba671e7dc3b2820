#pragma once
// TOML texts written by the application: quoted strings and keys, always escaped, so that a quote,
// backslash, line break or "]\n[table]" inside a value stays inside that value.
#include <string>
#include <string_view>

#include "provider_adapter/toml_layout.h"

namespace orvane {

// A basic string literal: "..." with \" \\ \b \t \n \f \r and \uXXXX for other control characters.
std::string toml_string_literal(std::string_view text);

// A bare key when it only holds letters, digits, "_" and "-", else a basic string literal.
std::string toml_key_text(std::string_view key);

// Parts joined with ".".
std::string toml_dotted_key_text(const TomlKeyPath& path);

}  // namespace orvane
