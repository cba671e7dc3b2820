#pragma once
// The records the storage commands answer with, written with their members in a fixed order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvane {

struct CodexStoredSession {
  std::string id;  // canonical UUID
  std::string title;
  std::optional<std::string> project_path;
  std::string updated_at;  // RFC 3339, UTC
  uint64_t size_bytes = 0;
  bool archived = false;
};

struct CodexCacheTarget {
  std::string id;
  std::string label;
  std::string description;
  std::string kind;
  uint64_t size_bytes = 0;
  uint64_t file_count = 0;
};

struct CodexStorageInventory {
  std::string scanned_at;
  bool codex_running = false;
  bool cli_available = false;
  std::optional<std::string> cli_version;
  uint64_t active_bytes = 0;
  uint64_t archived_bytes = 0;
  std::vector<CodexStoredSession> sessions;
  std::vector<CodexCacheTarget> cache_targets;
  std::vector<std::string> warnings;
};

// One item that failed while the others went on.
struct CodexStorageFailure {
  std::string id;
  std::string message;
};


}  // namespace orvane
