#pragma once
// Text from outside the program shown in one line (of the page, or of a log and a message): other
// programs' answers and files, values a newer version stored. Terminal escape sequences dropped whole,
// control characters and invisible formatting characters (direction overrides, zero-width spaces)
// dropped, a length limit in characters, white space trimmed at both ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

enum class LineBreaks { Drop, Keep };

// Walks the characters of `utf8` (invalid sequences become U+FFFD), drops every escape sequence a
// terminal would act on (ESC or a C1 introducer with all that belongs to it: "\x1b[31m" whole), the
// characters below U+0020 and from U+007F to U+009F (with `Keep`, white space among them stays) and
// the bidirectional and zero-width formatting characters (U+061C, U+180E, U+200B, U+200E, U+200F,
// U+202A to U+202E, U+2060 to U+2064, U+2066 to U+2069, U+FEFF), keeps the others until `limit` are
// taken, then trims white space at both ends.
std::string printable_prefix(std::string_view utf8, size_t limit, LineBreaks line_breaks = LineBreaks::Drop);

}  // namespace orvane
