#pragma once
// UUIDs: random (version 4) ones from the operating system's random source, and reading one written by
// another program. The canonical form is hyphenated lower case.
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

std::string new_uuid_v4();

// Reads a UUID in one of its usual spellings (hyphenated, 32 hex digits, braced, "urn:uuid:" prefix;
// either case) and gives its canonical form; nullopt for anything else.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace orvane
