/*
 * Renders a connection-options catalog and its models as page JSON. Absent optional texts are sent
 * as null, and list order is kept.
 */
#include "app/commands/model_catalog_json.h"

#include <utility>

#include "app/commands/json_values.h"

namespace orvane {

Json to_json(const ConnectionOptionsCatalog& catalog) {
  Json models = Json::array();
  for (const ConnectionModelOption& option : catalog.models) models.push_back(to_json(option));
  Json out = Json::object();
  // The provider is sent as provider_text, a plain text, unlike the provider_to_json form the
  // other page objects use.
  out["provider"] = provider_text(catalog.provider);
  out["groupId"] = catalog.group_id;
  out["models"] = std::move(models);
  out["source"] = catalog.source;
  out["fetchedAt"] = catalog.fetched_at;
  return out;
}

Json to_json(const ConnectionModelOption& option) {
  // Each reasoning level becomes an {effort, description} object in the option's order. A model
  // with no levels gets an empty array.
  Json levels = Json::array();
  for (const ModelReasoningLevel& level : option.reasoning_levels) {
    Json item = Json::object();
    item["effort"] = level.effort;
    item["description"] = value_or_null(level.description);
    levels.push_back(std::move(item));
  }
  Json out = Json::object();
  out["id"] = option.id;
  out["displayName"] = option.display_name;
  out["description"] = value_or_null(option.description);
  out["reasoningLevels"] = std::move(levels);
  // This is null when the option names no default level.
  out["defaultReasoningLevel"] = value_or_null(option.default_reasoning_level);
  return out;
}

}  // namespace orvane
