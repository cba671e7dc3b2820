#pragma once
// The one way this program parses TOML text. toml++ 3.3 is only sound on well-formed TOML: on
// malformed text it looks ahead from a value across a string into its characters beyond ASCII and asks
// its Unicode whitespace table about them, and for most of Latin-1, Greek, Cyrillic and the CJK
// punctuation that table runs into a branch its authors marked unreachable; elsewhere it asserts
// things about its input (after "[[" comes a key, ...) that a release build turns into assumptions.
// Both are undefined behaviour. So the text is first read against the TOML 1.1 grammar, as Codex reads
// it, and refused at the first place it leaves it (a character beyond ASCII outside strings and
// comments among them: Codex allows only A-Z, a-z, 0-9, '-' and '_' in bare keys); a character beyond
// ASCII that follows a line-ending backslash is handed to the parser as its \u escape, which reads
// the same. What the grammar cannot see (duplicate keys, dates that do not exist, numbers too large)
// the library refuses itself.
#include <string_view>

#include "base/toml.h"

namespace orvane {

// Where the check above refuses the text. Its description is one of a few fixed Chinese sentences
// that never quote the text, so it may be shown as it is (toml++'s own may quote a secret).
class TomlSyntaxError : public toml::parse_error {
 public:
  using toml::parse_error::parse_error;
};

// The document of `text`; throws TomlSyntaxError where the check above refuses it, toml::parse_error
// where toml++ does.
toml::table parse_toml(std::string_view text);

}  // namespace orvane
