#pragma once
// The page's form of the switching and configuration backup results, and of a tool's live state.
#include "base/json.h"
#include "configuration/config_backups.h"
#include "local_state/backup_entry.h"
#include "switching/activation.h"

namespace orvane {

// connectionId, connectionName, provider, backupId, changedFiles, restartHint, activatedAt (null when
// nothing was written), providerStatus (the tool's live state after the switch, or null).
Json to_json(const ActivationResult& result);
// restoredFiles, restartHint, provider, activatedAt, safetyBackup.
Json to_json(const RestoreResult& result);
// id, provider, connectionId, connectionName, createdAt, fileCount (the path stays local).
Json to_json(const BackupEntry& entry);
// camelCase keys in the order of the fields.
Json to_json(const ProviderRuntimeStatus& status);

}  // namespace orvane
