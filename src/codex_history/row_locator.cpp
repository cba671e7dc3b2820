#include "codex_history/row_locator.h"

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

RowLocator::RowLocator(CodexDatabase& db, const std::string& table, const std::string& key_column, bool with_host)
    : with_host_(with_host) {
  sqlite3_stmt* probe = nullptr;
  const std::string probe_sql = fmt::format("SELECT rowid, \"{}\"{} FROM \"{}\" LIMIT 0", key_column,
                                            with_host ? ", host_id" : "", table);
  const bool has_rowid = sqlite3_prepare_v2(db.handle(), probe_sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!has_rowid) return;
  auto stmt = db.prepare(fmt::format("SELECT rowid, CAST(\"{}\" AS TEXT), {} FROM \"{}\"", key_column,
                                     with_host ? "CAST(host_id AS TEXT)" : "NULL", table));
  while (stmt.step()) {
    // A NULL key or host never equals a bound text, so such rows can never be addressed.
    if (stmt.is_null(1) || (with_host && stmt.is_null(2))) continue;
    rows_[{stmt.text(1), with_host ? stmt.text(2) : std::string()}].push_back(*stmt.optional_int(0));
  }
  indexed_ = true;
}

std::optional<std::vector<int64_t>> RowLocator::find(const std::string& key,
                                                     const std::optional<std::string>& host) const {
  if (!indexed_ || with_host_ != host.has_value()) return std::nullopt;
  const auto it = rows_.find({key, host.value_or("")});
  if (it == rows_.end()) return std::vector<int64_t>{};
  return it->second;
}

RowTarget row_target(const RowLocator* locator, const std::string& key, const std::optional<std::string>& host) {
  if (locator == nullptr) return {};
  const auto rows = locator->find(key, host);
  if (!rows) return {};
  if (rows->empty()) return {RowTarget::Kind::Nothing, 0};
  if (rows->size() == 1) return {RowTarget::Kind::Rowid, rows->front()};
  return {};
}

}  // namespace orvane

namespace orvane {

const RowLocator& RowLocators::get(const std::string& table, const std::string& key_column, bool with_host) {
  const auto key = std::make_tuple(table, key_column, with_host);
  auto it = locators_.find(key);
  if (it == locators_.end()) it = locators_.emplace(key, RowLocator(db_, table, key_column, with_host)).first;
  return it->second;
}

}  // namespace orvane
