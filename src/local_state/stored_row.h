#pragma once
// Values read from the application's own database. This version writes nothing there but UTF-8 text
// and integers (and NULL where a column allows it); anything else in a column it reads, a newer
// version's value or a damaged file's (a blob, a number where text belongs, NULL in a required column,
// text that is not UTF-8), is a value it cannot read. Such a value never fails the start or the read of
// a whole table: the row or setting holding it is kept byte for byte, left out of what this version
// shows and acts on, and named in a note that says so.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite_statement.h"

namespace orvane {

// What the column holds instead of UTF-8 text: "Blob", "Integer", "Real", "Null", or "Text（非 UTF-8）"
// for text that is no UTF-8; none when it holds UTF-8 text.
std::optional<std::string> unreadable_as_text(const Statement& row, int column);

// One row, read column by column in the types this version writes. A column that cannot be read
// answers an empty value, and the first such column is remembered.
class StoredRow {
 public:
  explicit StoredRow(const Statement& row) : row_(row) {}

  std::string text(int column);
  std::optional<std::string> optional_text(int column);
  int64_t integer(int column);
  std::optional<int64_t> optional_integer(int column);

  // The first column that could not be read, for example "第 2 列 provider 的值是 Blob"; none while
  // every column read so far could be.
  const std::optional<std::string>& unreadable() const { return unreadable_; }

 private:
  void remember(int column, std::string_view what);

  const Statement& row_;
  std::optional<std::string> unreadable_;
};

// A row kept because this version cannot read it, as the start-up notes and the refusals name it.
struct UnreadableRow {
  std::string shown_id;  // the stored id (see shown_stored_text), or "rowid 7" when the id is unreadable
  std::string what;      // the first column that could not be read, as StoredRow says it

  bool operator==(const UnreadableRow&) const = default;
};

// The rows of `rows` that this version cannot read whole, in their order. `rows` selects the id first
// and the rowid at `rowid_column`; `read_row` reads one row as the table's reader does, so that a row
// counts as unreadable exactly when that reader would leave it out.
std::vector<UnreadableRow> unreadable_rows(Statement& rows, int rowid_column,
                                           const std::function<void(StoredRow&)>& read_row);

// A text read from the database (an id, a key, a kind from a newer version) as one line of a note or a
// message shows it: printable characters only, cut after 64 of them with "…", however long it is stored.
std::string shown_stored_text(std::string_view text);

}  // namespace orvane
