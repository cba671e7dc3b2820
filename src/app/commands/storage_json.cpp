#include "app/commands/storage_json.h"

#include "app/commands/json_values.h"

namespace orvane {

namespace {

Json to_json(const std::vector<CodexStorageFailure>& failures) {
  Json out = Json::array();
  for (const auto& f : failures) out.push_back({{"id", f.id}, {"message", f.message}});
  return out;
}

}  // namespace

Json to_json(const CodexStorageInventory& inventory) {
  Json sessions = Json::array();
  for (const auto& s : inventory.sessions) {
    Json session = Json::object();
    session["id"] = s.id;
    session["title"] = s.title;
    session["projectPath"] = value_or_null(s.project_path);
    session["updatedAt"] = s.updated_at;
    session["sizeBytes"] = s.size_bytes;
    session["archived"] = s.archived;
    sessions.push_back(std::move(session));
  }
  Json targets = Json::array();
  for (const auto& t : inventory.cache_targets) {
    Json target = Json::object();
    target["id"] = t.id;
    target["label"] = t.label;
    target["description"] = t.description;
    target["kind"] = t.kind;
    target["sizeBytes"] = t.size_bytes;
    target["fileCount"] = t.file_count;
    targets.push_back(std::move(target));
  }
  Json out = Json::object();
  out["scannedAt"] = inventory.scanned_at;
  out["codexRunning"] = inventory.codex_running;
  out["cliAvailable"] = inventory.cli_available;
  out["cliVersion"] = value_or_null(inventory.cli_version);
  out["activeBytes"] = inventory.active_bytes;
  out["archivedBytes"] = inventory.archived_bytes;
  out["sessions"] = std::move(sessions);
  out["cacheTargets"] = std::move(targets);
  out["warnings"] = inventory.warnings;
  return out;
}

Json to_json(const CodexSessionActionResult& result) {
  Json out = Json::object();
  out["action"] = codex_session_action_text(result.action);
  out["succeededSessionIds"] = result.succeeded_session_ids;
  out["failures"] = to_json(result.failures);
  return out;
}

Json to_json(const CodexCacheCleanupResult& result) {
  Json out = Json::object();
  out["cleanedTargetIds"] = result.cleaned_target_ids;
  out["reclaimedBytes"] = result.reclaimed_bytes;
  out["failures"] = to_json(result.failures);
  return out;
}

}  // namespace orvane
