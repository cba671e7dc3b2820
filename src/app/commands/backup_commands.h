#pragma once
// Configuration backups of a tool's files: taking one by hand, and restoring one.
#include "base/json.h"

namespace orvane {

class CommandCall;

// A backup of the tool's current files, labelled after what the live configuration is. Holds the
// tool's switch lock so it never overlaps a switch of the same tool.
Json create_config_backup_command(CommandCall& call);
// Restores a backup; takes no switch lock.
Json restore_backup_command(CommandCall& call);

}  // namespace orvane
