/*
 * Turns the import preview into the page's JSON. Each candidate becomes an object with camelCase
 * keys, and its compatible groups use the dashboard's group form. Optional fields are sent as null
 * rather than left out.
 */
#include "app/commands/import_json.h"

#include <utility>

#include "app/commands/dashboard_json.h"
#include "app/commands/json_values.h"

namespace orvane {

Json to_json(const ImportPreview& preview) {
  // Candidates keep the preview's order, and an empty preview yields an empty array, not null.
  Json candidates = Json::array();
  for (const ImportPreviewCandidate& candidate : preview.candidates) candidates.push_back(to_json(candidate));
  Json out = Json::object();
  out["candidates"] = std::move(candidates);
  out["warnings"] = preview.warnings;
  return out;
}

Json to_json(const ImportPreviewCandidate& candidate) {
  // The groups array is built first and then moved into the object, so it is not copied.
  Json groups = Json::array();
  for (const RemoteGroup& group : candidate.compatible_groups) groups.push_back(to_json(group));
  Json out = Json::object();
  out["id"] = candidate.id;
  out["sourceKind"] = candidate.source_kind;
  out["sourcePath"] = candidate.source_path;
  out["sourceName"] = candidate.source_name;
  out["provider"] = provider_to_json(candidate.provider);
  out["endpoint"] = candidate.endpoint;
  // model, remoteApiKeyId and both matched-group fields are optional. Absent ones are written as
  // null, so the page receives every key for each candidate.
  out["model"] = value_or_null(candidate.model);
  out["keyHint"] = candidate.key_hint;
  out["keyStrategy"] = candidate.key_strategy;
  out["remoteApiKeyId"] = value_or_null(candidate.remote_api_key_id);
  out["matchedGroupId"] = value_or_null(candidate.matched_group_id);
  out["matchedGroupName"] = value_or_null(candidate.matched_group_name);
  out["compatibleGroups"] = std::move(groups);
  out["willModify"] = candidate.will_modify;
  out["willNotModify"] = candidate.will_not_modify;
  return out;
}

}  // namespace orvane
