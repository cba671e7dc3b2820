#pragma once
// The backup and switching contexts over the application's shared state.
#include "app/app_state.h"
#include "configuration/config_backups.h"
#include "switching/activation.h"

namespace orvane {

// The state's database, keychain, backups directory and home directory; managed paths from the
// tools' adapters as the configuration-directory settings resolve them now.
BackupContext backup_context(AppState& state);
// `backup_context`, the state's tool access and `remote`.
SwitchingContext switching_context(AppState& state, ActivationRemote& remote);

}  // namespace orvane
