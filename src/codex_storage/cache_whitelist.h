#pragma once
// The fixed list of Codex storage that may be cleaned: each entry names paths relative to the Codex
// home that Codex recreates when it needs them. Nothing outside this list is ever deleted.
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

struct CacheWhitelistEntry {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::string_view kind;
  std::vector<std::string_view> paths;
};

// In the order the inventory lists them.
std::span<const CacheWhitelistEntry> cache_whitelist();
// Exact match on the id; nullptr for anything else.
const CacheWhitelistEntry* find_cache_whitelist_entry(std::string_view id);

}  // namespace orvane
