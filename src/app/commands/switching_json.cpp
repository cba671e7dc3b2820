/*
 * Renders activation results, configuration restores, backup entries and a tool's runtime status
 * as page JSON with camelCase keys. Providers go through provider_to_json, while modes and stored
 * providers go through their text functions. Optional values are sent as null.
 */
#include "app/commands/switching_json.h"

#include "app/commands/json_values.h"

namespace orvane {

Json to_json(const ProviderRuntimeStatus& status) {
  Json out = Json::object();
  out["provider"] = provider_to_json(status.provider);
  // The mode enum is sent as its text, copied into a std::string.
  out["mode"] = std::string(provider_runtime_mode_text(status.mode));
  out["activeConnectionId"] = value_or_null(status.active_connection_id);
  out["officialAccountDetected"] = status.official_account_detected;
  out["normalizationRequired"] = status.normalization_required;
  out["profileOverrideWarnings"] = status.profile_override_warnings;
  out["environmentConflicts"] = status.environment_conflicts;
  out["configPath"] = status.config_path;
  out["detail"] = status.detail;
  return out;
}

Json to_json(const ActivationResult& result) {
  Json out = Json::object();
  out["connectionId"] = result.connection_id;
  out["connectionName"] = result.connection_name;
  out["provider"] = provider_to_json(result.provider);
  out["backupId"] = value_or_null(result.backup_id);
  out["changedFiles"] = result.changed_files;
  out["restartHint"] = result.restart_hint;
  out["activatedAt"] = value_or_null(result.activated_at);
  // A present runtime status is nested in the same form as a standalone status object; an absent
  // one becomes null.
  out["providerStatus"] = result.provider_status ? to_json(*result.provider_status) : Json(nullptr);
  return out;
}

Json to_json(const RestoreResult& result) {
  Json out = Json::object();
  out["restoredFiles"] = result.restored_files;
  out["restartHint"] = result.restart_hint;
  out["provider"] = provider_to_json(result.provider);
  // activatedAt is written directly here, whereas the activation result's value is optional and
  // may be null.
  out["activatedAt"] = result.activated_at;
  // The safety backup is nested as a full backup-entry object.
  out["safetyBackup"] = to_json(result.safety_backup);
  return out;
}

Json to_json(const BackupEntry& entry) {
  Json out = Json::object();
  out["id"] = entry.id;
  // The provider text is derived from the whole entry by stored_provider_text, not through
  // provider_to_json.
  out["provider"] = std::string(stored_provider_text(entry));
  out["connectionId"] = value_or_null(entry.connection_id);
  out["connectionName"] = entry.connection_name;
  out["createdAt"] = entry.created_at;
  out["fileCount"] = entry.file_count;
  return out;
}

}  // namespace orvane
