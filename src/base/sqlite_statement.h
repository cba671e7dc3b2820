#pragma once
// A prepared SQLite statement with typed binding and typed column reads. Every failure throws
// AppError Database with SQLite's own message, so callers never see a raw result code.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <sqlite3.h>

namespace orvane {

// A value as SQLite stores it (NULL, integer, real, text).
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

// Whether two stored values are the same for a guard: NULL only equals NULL, numbers compare as numbers.
bool sql_values_equal(const SqlValue& a, const SqlValue& b);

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

  // Parameters are numbered from 1, as in "?1". An absent optional binds NULL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  // Any other integer type binds as a 64-bit integer (so a literal 1 is not taken for a real).
  template <std::integral Integer>
  Statement& bind(int index, Integer value) {
    return bind(index, static_cast<int64_t>(value));
  }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<double>& value);
  Statement& bind(int index, const SqlValue& value);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement to its end and returns the number of rows it changed (for INSERT, UPDATE, DELETE).
  int64_t run();
  // Back to before the first step, with every parameter unbound, for another run.
  void reset();

  // Strict column reads (columns numbered from 0): a value of another storage class, NULL included
  // for the required forms, throws AppError Database naming the column.
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t integer(int column) const;
  std::optional<int64_t> optional_integer(int column) const;
  // Integers are widened to reals.
  double real(int column) const;
  std::optional<double> optional_real(int column) const;
  bool is_null(int column) const;
  // The column's storage class as SQLite's documentation names it: "Null", "Integer", "Real", "Text",
  // "Blob"; and the column's name in the statement's result.
  std::string_view storage_class(int column) const;
  std::string column_name(int column) const;

  // Lenient reads for databases of other programs, whose columns may hold anything: the text SQLite
  // converts the value to (a number becomes its decimal text); NULL gives "" or nullopt.
  std::string converted_text(int column) const;
  std::optional<std::string> optional_converted_text(int column) const;
  // The value as stored; a blob is read as text.
  SqlValue value(int column) const;

  // A conversion failure of a column whose value could not be turned into the wanted type.
  [[noreturn]] void conversion_error(int column, std::string_view reason) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
  void check_bind(int rc) const;
  int column_type(int column) const;
  [[noreturn]] void type_error(int column) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
};

// Throws AppError Database with the connection's last error message.
[[noreturn]] void throw_sqlite_error(sqlite3* db);

}  // namespace orvane
