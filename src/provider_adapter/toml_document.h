#pragma once
// The parsed view of a TOML text (toml++), used to read values and to check an edited text against
// the document it was meant to become.
#include <string>
#include <string_view>

#include "base/toml.h"

namespace orvane {

// Parses TOML text. A failure throws AppError Toml that names line, column and the kind of problem
// only, never the text around it (a key could be written there).
toml::table parse_toml_document(std::string_view text);

// Deep equality of two documents: same keys, same value types, same values (a NaN equals a NaN).
bool toml_documents_equal(const toml::node& left, const toml::node& right);

// One value written as TOML value text (tables as inline tables), for copying a value from one
// document into another.
std::string toml_value_text(const toml::node& node);

}  // namespace orvane
