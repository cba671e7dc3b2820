#include "local_state/backup_entry.h"

namespace orvane {

Json backup_entry_to_json(const BackupEntry& entry) {
  Json out = Json::object();
  out["id"] = entry.id;
  out["provider"] = std::string(provider_text(entry.provider));
  out["connectionId"] = entry.connection_id ? Json(*entry.connection_id) : Json(nullptr);
  out["connectionName"] = entry.connection_name;
  out["createdAt"] = entry.created_at;
  out["fileCount"] = entry.file_count;
  return out;
}

}  // namespace orvane
