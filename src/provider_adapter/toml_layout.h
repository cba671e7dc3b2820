#pragma once
// Where each statement of a TOML text sits, byte for byte: table headers, key/value lines and the
// entries of inline tables. The editor splices these spans so that everything it does not touch stays
// exactly as the user wrote it. The text is expected to be valid TOML already (toml++ checks it
// first); anything this reader cannot follow is reported and nothing is edited.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A dotted key with each part decoded (quotes and escapes resolved).
using TomlKeyPath = std::vector<std::string>;

struct TomlInlineTable;

struct TomlInlineEntry {
  TomlKeyPath key;  // relative to the inline table
  size_t begin = 0;  // first byte of the key
  size_t value_begin = 0;
  size_t value_end = 0;
  std::shared_ptr<TomlInlineTable> table;  // set when the value is itself an inline table
};

struct TomlInlineTable {
  size_t open = 0;   // offset of "{"
  size_t close = 0;  // offset of "}"
  std::vector<TomlInlineEntry> entries;
};

struct TomlStatement {
  enum class Kind { Table, ArrayTable, KeyValue };
  Kind kind = Kind::KeyValue;
  TomlKeyPath key;      // the header's path, or the key of a key/value line
  // Key/value lines: the path of the header above, shared by the lines of its section (none for the
  // root table).
  std::shared_ptr<const TomlKeyPath> section_path;
  bool in_array_section = false;  // key/value lines below an array-of-tables header
  size_t line_begin = 0;  // start of the statement's first line
  size_t end = 0;         // just after its line ending (or the end of the text)
  size_t value_begin = 0;
  size_t value_end = 0;
  std::shared_ptr<TomlInlineTable> table;  // key/value lines whose value is an inline table

  // The path of the header above a key/value line (empty for the root table).
  const TomlKeyPath& section() const;
  // The path the statement defines from the root table.
  TomlKeyPath full_key() const;
};

struct TomlLayout {
  std::vector<TomlStatement> statements;
  std::string newline = "\n";  // "\r\n" when the text uses it
  size_t content_begin = 0;    // after a byte order mark
};

// Throws AppError Toml (line and column only) when the text cannot be followed.
TomlLayout locate_toml_statements(std::string_view text);

bool toml_path_starts_with(const TomlKeyPath& path, const TomlKeyPath& prefix);

}  // namespace orvane
