/*
 * Builds a map from canonical thread id to title, working directory and update time by reading the
 * "threads" table of each "state_*.sqlite" database in the Codex home and its sqlite directory.
 * The databases are read in sorted path order. Each one is first read into a map of its own, so a
 * database that fails part-way adds nothing but a warning. Its rows are then merged in, a later
 * database's row replacing an earlier one's. Columns are looked up before the query, so a table
 * lacking some of them still gives rows.
 */
#include "codex_storage/thread_index.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"
#include "base/time_text.h"
#include "base/uuid.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

void add_candidates(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A directory that is missing or cannot be listed adds no candidates; an error part-way through
  // the listing keeps the ones already found.
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.starts_with("state_") && name.ends_with(".sqlite")) out.push_back(it->path());
  }
}

int64_t saturating_multiply(int64_t value, int64_t factor) {
  if (factor == 1) return value;
  // The limits are divided before multiplying, so the product itself never overflows: with factor
  // 1000, any value above 9223372036854775 gives the maximum.
  if (value > std::numeric_limits<int64_t>::max() / factor) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min() / factor) return std::numeric_limits<int64_t>::min();
  return value * factor;
}

int64_t saturating_cast(double value) {
  // The nearest double to the int64 maximum is 2^63, so values at or above it saturate instead of
  // being cast out of range.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The stored text when it is not blank; it is kept as stored, untrimmed.
std::optional<std::string> non_blank_text(SqlValue value) {
  auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return std::nullopt;
  // Text that is not UTF-8 is repaired rather than dropped, so such a title still shows.
  std::string readable = is_valid_utf8(*text) ? std::move(*text) : utf8_lossy(*text);
  if (trim_white_space(readable).empty()) return std::nullopt;
  return readable;
}

std::string column_or_null(const std::set<std::string>& columns, const char* name) {
  // Missing columns are selected as NULL, so the six result columns always keep the same
  // positions.
  return columns.contains(name) ? fmt::format("\"{}\"", name) : "NULL";
}

// Rows of one database; nothing of it is used when reading fails part-way.
void read_database(const fs::path& path, ThreadIndex& index) {
  SqliteDatabase db = open_codex_state_readonly(path);
  {
    auto exists = db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'threads')");
    // A database without a threads table adds nothing and gives no warning.
    if (!exists.step() || exists.optional_integer(0).value_or(0) == 0) return;
  }
  const std::set<std::string> columns = db.table_columns("threads");
  if (!columns.contains("id")) return;
  auto rows = db.prepare(fmt::format("SELECT \"id\", {}, {}, {}, {}, {} FROM \"threads\"",
                                     column_or_null(columns, "name"), column_or_null(columns, "title"),
                                     column_or_null(columns, "cwd"), column_or_null(columns, "updated_at_ms"),
                                     column_or_null(columns, "updated_at")));
  while (rows.step()) {
    const SqlValue id_value = rows.value(0);
    const auto* raw_id = std::get_if<std::string>(&id_value);
    // Rows whose id is not text or not a UUID are skipped.
    if (raw_id == nullptr) continue;
    const auto id = parse_uuid(*raw_id);
    if (!id) continue;
    ThreadInfo info;
    info.title = non_blank_text(rows.value(1));
    // "name" is preferred to "title", and "updated_at_ms" to "updated_at", whose values are taken
    // as seconds (unit 1000).
    if (!info.title) info.title = non_blank_text(rows.value(2));
    info.cwd = non_blank_text(rows.value(3));
    info.updated_ms = stored_time_ms(rows.value(4), 1);
    if (!info.updated_ms) info.updated_ms = stored_time_ms(rows.value(5), 1000);
    index.insert_or_assign(std::move(*id), std::move(info));
  }
}

}  // namespace

std::optional<int64_t> stored_time_ms(const SqlValue& value, int64_t unit_ms) {
  if (const auto* integer = std::get_if<int64_t>(&value)) return saturating_multiply(*integer, unit_ms);
  if (const auto* real = std::get_if<double>(&value)) {
    if (!std::isfinite(*real)) return std::nullopt;
    return saturating_cast(*real * static_cast<double>(unit_ms));
  }
  if (const auto* stored = std::get_if<std::string>(&value)) {
    const std::string_view text = trim_white_space(*stored);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only a text that is entirely an integer is taken as a number: "17" with unit 1000 gives
    // 17000, while "17x" falls through to the date parse.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
      return saturating_multiply(number, unit_ms);
    }
    if (const auto instant = parse_rfc3339(text)) {
      const int64_t ms = saturating_multiply(instant->unix_seconds, 1000);
      // Sub-millisecond digits are truncated, and the sum stops at the int64 maximum.
      const int64_t fraction = std::min<int64_t>(instant->nanos / 1'000'000, 999);
      return ms > std::numeric_limits<int64_t>::max() - fraction ? std::numeric_limits<int64_t>::max() : ms + fraction;
    }
  }
  return std::nullopt;
}

std::vector<fs::path> thread_index_databases(const fs::path& codex_home) {
  std::vector<fs::path> out;
  add_candidates(codex_home, out);
  add_candidates(codex_home / "sqlite", out);
  // Sorting fixes the merge order, so which duplicate row wins does not depend on the order the
  // directories were listed in.
  std::sort(out.begin(), out.end());
  return out;
}

ThreadIndex build_thread_index(const fs::path& codex_home, std::vector<std::string>& warnings) {
  ThreadIndex index;
  for (const auto& path : thread_index_databases(codex_home)) {
    try {
      ThreadIndex rows;
      read_database(path, rows);
      // The rows' own nodes move over: a later database's row replaces an earlier one's.
      while (!rows.empty()) {
        auto node = rows.extract(rows.begin());
        const auto [position, inserted, rest] = index.insert(std::move(node));
        // When the id is already present, insert hands the node back and its value overwrites the
        // earlier database's entry.
        if (!inserted) position->second = std::move(rest.mapped());
      }
    } catch (const AppError& e) {
      const std::string name = path.has_filename() ? utf8_lossy(path.filename().string()) : "state.sqlite";
      warnings.push_back(fmt::format("会话索引 {} 读取失败：{}", name, e.detail()));
    }
  }
  return index;
}

}  // namespace orvane
