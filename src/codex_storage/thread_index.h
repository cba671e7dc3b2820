#pragma once
// What the Codex state databases know about each thread: the newest update time, a title and a
// working directory, by thread id. Only read; a database that cannot be read becomes a warning.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codex_history/codex_sqlite.h"

namespace orvane {

struct ThreadInfo {
  std::optional<int64_t> updated_ms;  // milliseconds since the Unix epoch
  std::optional<std::string> title;
  std::optional<std::string> cwd;
};

// Keyed by the canonical thread id.
using ThreadIndex = std::unordered_map<std::string, ThreadInfo>;

// Files named "state_*.sqlite" directly in the Codex home and in its `sqlite` directory, by path.
std::vector<std::filesystem::path> thread_index_databases(const std::filesystem::path& codex_home);

// Reads every candidate in order; a later row with the same id replaces an earlier one. Each database
// that fails adds "会话索引 {file name} 读取失败：{error}" to `warnings`.
ThreadIndex build_thread_index(const std::filesystem::path& codex_home, std::vector<std::string>& warnings);

// A stored time as milliseconds: integers and finite reals are taken as `unit_ms` units (reals
// truncated, saturating), texts as an integer of such units or else an RFC 3339 date and time.
std::optional<int64_t> stored_time_ms(const SqlValue& value, int64_t unit_ms);

}  // namespace orvane
