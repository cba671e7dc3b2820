#pragma once
// Text from outside the program shown in one line (of the page, or of a log and a message): other
// programs' answers and files, values a newer version stored. Control characters dropped, a length
// limit in characters, white space trimmed at both ends.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

enum class LineBreaks { Drop, Keep };

// Walks the characters of `utf8` (invalid sequences become U+FFFD), drops those below U+0020 and from
// U+007F to U+009F (with `Keep`, white space among them stays), keeps the others until `limit` are
// taken, then trims white space at both ends.
std::string printable_prefix(std::string_view utf8, size_t limit, LineBreaks line_breaks = LineBreaks::Drop);

}  // namespace orvane
