#pragma once
// The page's form of the import preview.
#include "base/json.h"
#include "importing/connection_import.h"

namespace orvane {

// candidates, warnings.
Json to_json(const ImportPreview& preview);
// id, sourceKind, sourcePath, sourceName, provider, endpoint, model, keyHint, keyStrategy, remoteApiKeyId,
// matchedGroupId, matchedGroupName, compatibleGroups, willModify, willNotModify.
Json to_json(const ImportPreviewCandidate& candidate);

}  // namespace orvane
