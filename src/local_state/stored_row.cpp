/*
 * Reads database columns only in the two types this version writes, answering an empty value for
 * anything else and keeping the first such failure. unreadable_rows runs one StoredRow per step
 * through the table reader's own callback, then names each failing row by its id or its rowid.
 * shown_stored_text bounds every stored text that goes into a note.
 */
#include "local_state/stored_row.h"

#include <fmt/format.h>

#include "base/printable_text.h"
#include "base/text.h"

namespace orvane {

namespace {

// Far more than any id, key or kind this program writes; a stored text longer than this is no value of
// ours and is shown only as far as it identifies itself.
constexpr size_t kShownStoredChars = 64;

}  // namespace

std::optional<std::string> unreadable_as_text(const Statement& row, int column) {
  const std::string_view storage = row.storage_class(column);
  // Any other storage class is answered by its name, for example "Blob" or "Null".
  if (storage != "Text") return std::string(storage);
  if (!is_valid_utf8(row.text(column))) return std::string("Text（非 UTF-8）");
  return std::nullopt;
}

void StoredRow::remember(int column, std::string_view what) {
  // Only the first failing column is kept; later failures in the same row leave it as it is.
  if (!unreadable_) unreadable_ = fmt::format("第 {} 列 {} 的值是 {}", column, row_.column_name(column), what);
}

std::string StoredRow::text(int column) {
  if (auto what = unreadable_as_text(row_, column)) {
    remember(column, *what);
    // The empty value lets the reader go on; whoever reads the row checks unreadable() afterwards.
    return {};
  }
  return row_.text(column);
}

std::optional<std::string> StoredRow::optional_text(int column) {
  // NULL in an optional column is a readable none; only text() and integer() count a NULL as
  // unreadable.
  if (row_.is_null(column)) return std::nullopt;
  return text(column);
}

int64_t StoredRow::integer(int column) {
  // No conversion is attempted, so a Real or a Text holding digits is unreadable here.
  if (row_.storage_class(column) != "Integer") {
    remember(column, row_.storage_class(column));
    return 0;
  }
  return row_.integer(column);
}

std::optional<int64_t> StoredRow::optional_integer(int column) {
  if (row_.is_null(column)) return std::nullopt;
  return integer(column);
}

std::vector<UnreadableRow> unreadable_rows(Statement& rows, int rowid_column,
                                           const std::function<void(StoredRow&)>& read_row) {
  std::vector<UnreadableRow> out;
  while (rows.step()) {
    StoredRow row(rows);
    read_row(row);
    if (!row.unreadable()) continue;
    // Column 0 is the id; when it cannot be read itself, the rowid names the row instead, as
    // "rowid 7".
    const bool id_readable = !unreadable_as_text(rows, 0);
    out.push_back({id_readable ? shown_stored_text(rows.text(0)) : fmt::format("rowid {}", rows.integer(rowid_column)),
                   *row.unreadable()});
  }
  return out;
}

std::string shown_stored_text(std::string_view text) {
  // Taking at most 65 characters is enough to tell whether the text is longer than 64: a
  // 100-character id gives 65, so it is cut to 64 plus "…", while a 64-character id stays whole.
  std::string shown = printable_prefix(text, kShownStoredChars + 1);
  if (char_count(shown) > kShownStoredChars) shown = printable_prefix(shown, kShownStoredChars) + "…";
  return shown;
}

}  // namespace orvane
