#pragma once
// A failure to parse or read JSON that may hold secrets, as the program's own error: the texts of
// base/json_error_text.h instead of the parser's and the readers' messages, which quote what they read.
#include <string_view>

namespace orvane {

// For a catch (...) around reading such JSON: rethrows a parser failure (JsonParseError or the library's)
// or a reader's failure (JsonReadError) as AppError::json with one of those texts; any other exception
// goes on unchanged. `text` is the text the parser was given.
[[noreturn]] void rethrow_as_json_error(std::string_view text);

}  // namespace orvane
