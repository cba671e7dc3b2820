#pragma once
// Finds the rows that a key names without scanning the table once per key. The guarded statements
// compare keys as text ("CAST(id AS TEXT) = ?"), which no index can serve, so over thousands of
// threads each statement would scan the whole table. One scan here maps every key (and host) to the
// rowids that carry it; a statement then adds "rowid = ?" to its unchanged guard. Only valid within
// the transaction or read snapshot in which it was built.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codex_history/codex_sqlite.h"

namespace orvane {

class RowLocator {
 public:
  // `table`, `key_column` (and "host_id" with `with_host`) must be fixed names of this program. A table
  // without rowids, or without the columns, is left unindexed.
  RowLocator(SqliteDatabase& db, const std::string& table, const std::string& key_column, bool with_host);

  // The rowids of the rows that may carry this key (and host), in table order: every row that does,
  // and rarely another whose key shares its hash (the statement's own guard tells them apart); nullopt
  // when unindexed.
  std::optional<std::vector<int64_t>> find(const std::string& key, const std::optional<std::string>& host) const;

 private:
  static uint64_t hash_of(std::string_view key, std::string_view host);

  bool indexed_ = false;
  bool with_host_ = false;
  // (hash of key and host, rowid), sorted: sixteen bytes a row, however long the keys.
  std::vector<std::pair<uint64_t, int64_t>> rows_;
};

// How a guarded statement should address its row: through `rowid` when exactly one row may carry the
// key (if that row turns out to hold another key, the guard changes nothing, as with none), not at all
// when none does (it would change nothing), or with the plain guard otherwise.
struct RowTarget {
  enum class Kind { Rowid, Nothing, Scan } kind = Kind::Scan;
  int64_t rowid = 0;
};
RowTarget row_target(const RowLocator* locator, const std::string& key, const std::optional<std::string>& host);

}  // namespace orvane

namespace orvane {

// The locators of one connection, each built on first use (after any rows this program adds or
// removes earlier in the same sequence of statements).
class RowLocators {
 public:
  explicit RowLocators(SqliteDatabase& db) : db_(db) {}
  const RowLocator& get(const std::string& table, const std::string& key_column, bool with_host);

 private:
  SqliteDatabase& db_;
  std::map<std::tuple<std::string, std::string, bool>, RowLocator> locators_;
};

}  // namespace orvane
