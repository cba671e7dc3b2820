#pragma once
// The page's form of the switching and configuration backup results.
#include "base/json.h"
#include "configuration/config_backups.h"
#include "switching/activation.h"

namespace orvane {

// connectionId, connectionName, provider, backupId, changedFiles, restartHint.
Json to_json(const ActivationResult& result);
// restoredFiles, restartHint.
Json to_json(const RestoreResult& result);

}  // namespace orvane
