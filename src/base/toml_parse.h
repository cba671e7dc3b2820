#pragma once
// The one way this program parses TOML text. toml++ 3.3 asks its Unicode whitespace table about
// characters it meets outside strings (and about the first character after a line-ending backslash
// in a multi-line string); for most of Latin-1, Greek, Cyrillic and the CJK punctuation that table
// runs into a branch its authors marked unreachable, which is undefined behaviour. So the text is
// checked first, the way Codex reads it: a character beyond ASCII outside strings and comments is a
// syntax error (Codex allows only A-Z, a-z, 0-9, '-' and '_' in bare keys), as is one right after a
// backslash in a basic string; a character beyond ASCII that follows a line-ending backslash is
// handed to the parser as its \u escape, which reads the same.
#include <string_view>

#include "base/toml.h"

namespace orvane {

// The document of `text`; throws toml::parse_error where toml++ or the check above refuses it.
toml::table parse_toml(std::string_view text);

}  // namespace orvane
