#pragma once
// One row of table `backups`: the index of a configuration backup file.
#include <cstdint>
#include <optional>
#include <string>

#include "local_state/provider.h"

namespace orvane {

struct BackupEntry {
  std::string id;
  Provider provider = Provider::Codex;
  std::optional<std::string> connection_id;
  std::string connection_name;
  std::string created_at;
  int64_t file_count = 0;
  std::string path;  // the encrypted backup file; never sent to the page

  bool operator==(const BackupEntry&) const = default;
};

}  // namespace orvane
