#pragma once
// The parsed view of a TOML text (toml++), used to read values and to check an edited text against
// the document it was meant to become.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/toml.h"

namespace orvane {

// Parses TOML text. A failure throws AppError Toml that names line, column and the kind of problem
// only, never the text around it (a key could be written there).
toml::table parse_toml_document(std::string_view text);

// The last text parsed and the last text found to be TOML, for one adapter's life (one caller's call):
// an activation reads config.toml for the inspection, the live settings and the render, and checks the
// prepared text in the render, before the backup and before the write. The file is still read every
// time; only the same bytes are not parsed again. The texts (which hold an API key) are wiped when the
// memo goes.
class TomlParseMemo {
 public:
  TomlParseMemo() = default;
  TomlParseMemo(const TomlParseMemo&) = delete;
  TomlParseMemo& operator=(const TomlParseMemo&) = delete;
  ~TomlParseMemo();

  // The document of `text` (parse_toml_document).
  std::shared_ptr<const toml::table> parse(std::string_view text);
  // Throws as parse_toml_document does when `text` is not TOML.
  void check(std::string_view text);
  // Notes that `text` parsed (the caller parsed it itself).
  void note_valid(std::string_view text);

 private:
  std::mutex mutex_;
  std::string parsed_text_;
  std::shared_ptr<const toml::table> parsed_;
  std::string valid_text_;
};

// Deep equality of two documents: same keys, same value types, same values (a NaN equals a NaN).
bool toml_documents_equal(const toml::node& left, const toml::node& right);

// One value written as TOML value text (tables as inline tables), for copying a value from one
// document into another.
std::string toml_value_text(const toml::node& node);

}  // namespace orvane
