/*
 * Maps the key of a SQLite table's rows, optionally with a host, to their rowids through one read
 * of the table, so that later lookups need no query. The constructor first compiles an empty
 * select; if that fails, the locator stays unindexed and every lookup answers nullopt. Rows are
 * kept as (hash, rowid) pairs sorted by hash, `find` binary-searches them, and `row_target` turns
 * its answer into one rowid, Nothing or the default target. `RowLocators` builds one locator per
 * table, column and host flag.
 */
#include "codex_history/row_locator.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

RowLocator::RowLocator(SqliteDatabase& db, const std::string& table, const std::string& key_column, bool with_host)
    : with_host_(with_host) {
  // LIMIT 0 reads no rows: a statement that does not compile, because there is no rowid or a named
  // column is missing, leaves the locator unindexed.
  const bool has_rowid = db.compiles(fmt::format("SELECT rowid, \"{}\"{} FROM \"{}\" LIMIT 0", key_column,
                                                  with_host ? ", host_id" : "", table));
  if (!has_rowid) return;
  auto stmt = db.prepare(fmt::format("SELECT rowid, CAST(\"{}\" AS TEXT), {} FROM \"{}\"", key_column,
                                     with_host ? "CAST(host_id AS TEXT)" : "NULL", table));
  while (stmt.step()) {
    // A NULL key or host never equals a bound text, so such rows can never be addressed.
    if (stmt.is_null(1) || (with_host && stmt.is_null(2))) continue;
    // Key and host are cast to TEXT, so a key stored as the number 42 is found by the text "42".
    rows_.emplace_back(hash_of(stmt.converted_text(1), with_host ? stmt.converted_text(2) : std::string()), *stmt.optional_integer(0));
  }
  // Stable: the rowids of one hash stay in table order.
  std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  rows_.shrink_to_fit();
  indexed_ = true;
}

uint64_t RowLocator::hash_of(std::string_view key, std::string_view host) {
  std::string joined;
  joined.reserve(key.size() + host.size() + 1);
  // The NUL keeps ("ab","c") and ("a","bc") apart, as "ab\0c" and "a\0bc".
  joined.append(key).push_back('\0');
  joined.append(host);
  return std::hash<std::string_view>{}(joined);
}

std::optional<std::vector<int64_t>> RowLocator::find(const std::string& key,
                                                     const std::optional<std::string>& host) const {
  // A locator built with hosts answers only lookups that give a host, and one built without
  // answers only lookups without.
  if (!indexed_ || with_host_ != host.has_value()) return std::nullopt;
  const uint64_t hash = hash_of(key, host.value_or(""));
  auto it = std::lower_bound(rows_.begin(), rows_.end(), hash,
                             [](const auto& entry, uint64_t value) { return entry.first < value; });
  std::vector<int64_t> out;
  for (; it != rows_.end() && it->first == hash; ++it) out.push_back(it->second);
  return out;
}

RowTarget row_target(const RowLocator* locator, const std::string& key, const std::optional<std::string>& host) {
  if (locator == nullptr) return {};
  const auto rows = locator->find(key, host);
  if (!rows) return {};
  // No match gives Nothing, and exactly one gives its rowid; several matches, like an unknown
  // answer, give the default target.
  if (rows->empty()) return {RowTarget::Kind::Nothing, 0};
  if (rows->size() == 1) return {RowTarget::Kind::Rowid, rows->front()};
  return {};
}

}  // namespace orvane

namespace orvane {

const RowLocator& RowLocators::get(const std::string& table, const std::string& key_column, bool with_host) {
  const auto key = std::make_tuple(table, key_column, with_host);
  auto it = locators_.find(key);
  // The table is read only on the first request for this combination; later calls find the stored
  // locator.
  if (it == locators_.end()) it = locators_.emplace(key, RowLocator(db_, table, key_column, with_host)).first;
  return it->second;
}

}  // namespace orvane
