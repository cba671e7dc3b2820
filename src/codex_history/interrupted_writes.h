#pragma once
// Before the history operations read the Codex state databases: a transaction that a dead writer left
// half done is played back from its journal (see codex_sqlite.h), so that the reads see the database as
// it was before that transaction and the read-only opens are not refused.
#include <filesystem>
#include <vector>

#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"

namespace orvane {

// Migration and restore: the caller holds the history lock and has checked that Codex is not running.
void roll_back_interrupted_writes(const std::vector<std::filesystem::path>& databases);

// The preview takes no lock: only when one of the candidate databases has a hot journal does it take
// the history lock for the playback and check that Codex is not running. When the lock is busy or Codex
// runs, nothing is done, and the read-only open that follows names the database.
void roll_back_interrupted_writes_when_idle(const CodexLocations& locations, const CodexRunningCheck& codex_running);

}  // namespace orvane
