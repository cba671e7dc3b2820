#pragma once
// A prepared SQLite statement with typed binding and strict typed column reads. Every failure throws
// AppError Database with SQLite's own message, so callers never see a raw result code.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class Statement {
 public:
  // Prepares `sql` on `db`; the statement is finalized with this object.
  Statement(sqlite3* db, std::string_view sql);
  // Wraps a statement owned by a cache: this object only resets it and clears its bindings when done.
  static Statement borrowed(sqlite3* db, sqlite3_stmt* cached);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<int64_t>& value);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows to its end.
  void run();

  // Strict column reads (columns numbered from 0): a value of another storage class, NULL included
  // for the required forms, throws AppError Database naming the column.
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t integer(int column) const;
  std::optional<int64_t> optional_integer(int column) const;
  bool is_null(int column) const;

  // A conversion failure of a column whose value could not be turned into the wanted type.
  [[noreturn]] void conversion_error(int column, std::string_view reason) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
  void check_bind(int rc) const;
  [[noreturn]] void type_error(int column) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
};

// Throws AppError Database with the connection's last error message.
[[noreturn]] void throw_sqlite_error(sqlite3* db);

}  // namespace orvane
