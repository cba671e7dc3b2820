#pragma once
// Edits a TOML text in place: each operation finds the statements it concerns by reading the text's
// layout and splices only their bytes. Comments, blank lines, key order, string styles and line
// endings of everything else stay as they were. Values are given as finished TOML value texts
// (see toml_text.h), so nothing taken from outside can add a key or a table.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "provider_adapter/toml_layout.h"

namespace orvane {

using TomlTableEntries = std::vector<std::pair<std::string, std::string>>;

// One edit of a batch, with the meaning of the TomlEditor operation of the same name.
struct TomlEdit {
  enum class Kind { SetRootValue, Remove, ReplaceTable };
  Kind kind = Kind::Remove;
  TomlKeyPath path;
  std::string value_text;    // SetRootValue
  TomlTableEntries entries;  // ReplaceTable

  static TomlEdit set_root_value(std::string key, std::string value_text);
  static TomlEdit remove(TomlKeyPath path);
  static TomlEdit replace_table(TomlKeyPath path, TomlTableEntries entries);
};

class TomlEditor {
 public:
  explicit TomlEditor(std::string text);

  const std::string& text() const { return text_; }
  // The text, handed over; the editor is left empty.
  std::string take_text() {
    layout_.reset();
    return std::move(text_);
  }

  // Locates the statements of the text now (throwing as locate_toml_statements does), for the next
  // apply_all; any other edit forgets them.
  void locate();

  // Sets a key of the root table. A plain root key line keeps its place and its comment; otherwise
  // whatever defined the key is removed and "key = value" is added after the last root key line.
  void set_root_value(const std::string& key, const std::string& value_text);

  // Removes the key or table at `path` and everything below it, wherever it was written: table
  // headers with their bodies, key lines (dotted or not) and inline-table entries.
  void remove(const TomlKeyPath& path);

  // Makes `path` a table holding exactly `entries` (key, TOML value text), in this order. An existing
  // [path] header keeps its line and gets the new body; a key or inline entry defining the path gets
  // an inline table; otherwise the table goes into the innermost enclosing inline table, or a new
  // [path] section is appended to the end of the text.
  void replace_table(const TomlKeyPath& path, const std::vector<std::pair<std::string, std::string>>& entries);

  // Applies `edits` in order with exactly the result of the operations above called one by one. The
  // statements are located once and every edit is spliced in one pass over the text; a batch whose
  // edits reach into each other's statements (nested paths, a table inside an inline table, an edit
  // at the very end of the text after another one, ...) is applied one edit at a time instead.
  // Answers whether the single pass was taken.
  bool apply_all(const std::vector<TomlEdit>& edits);

 private:
  struct Splice {
    size_t begin = 0;
    size_t end = 0;
    std::string replacement;
  };

  void apply(const Splice& splice);
  // One removal step under `path`; false when nothing is left. With keep_exact, the statement or
  // entry that defines `path` itself (and the body of a [path] header) is kept.
  bool remove_one(const TomlKeyPath& path, bool keep_exact);

  std::string text_;
  std::optional<TomlLayout> layout_;  // of text_, when located and not edited since
};

}  // namespace orvane
