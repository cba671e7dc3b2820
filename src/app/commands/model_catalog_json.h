#pragma once
// The page's form of the models a connection can choose from.
#include "base/json.h"
#include "model_catalog/connection_options.h"
#include "model_catalog/model_catalog.h"

namespace orvane {

// provider, groupId, models, source, fetchedAt.
Json to_json(const ConnectionOptionsCatalog& catalog);
// id, displayName, description, reasoningLevels (effort, description), defaultReasoningLevel.
Json to_json(const ConnectionModelOption& option);

}  // namespace orvane
