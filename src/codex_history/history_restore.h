#pragma once
// The history backups: their list, and the restore that undoes one migration where the Codex data
// still holds exactly what that migration wrote.
#include <string>

#include "base/json.h"
#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"

namespace orvane {

class Keychain;

// Summaries of every readable backup, newest first; unreadable files are left out.
Json list_codex_history_backups(const CodexLocations& locations, Keychain& keychain);

// The result `CodexHistoryRestoreResult`.
Json restore_codex_history(const CodexLocations& locations, const std::string& backup_id, Keychain& keychain,
                           const CodexRunningCheck& codex_running);

// Whether the text is a UUID in one of its usual spellings (hyphenated, simple, braced, URN).
bool is_uuid_text(const std::string& text);

}  // namespace orvane
