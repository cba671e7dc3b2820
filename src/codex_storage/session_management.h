#pragma once
// Archiving, unarchiving and deleting stored Codex sessions, always through the Codex program's own
// session commands, one session at a time under the storage lock.
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "codex_storage/session_action.h"
#include "codex_storage/storage_inventory.h"

namespace orvane {

inline constexpr size_t kMaxSessionsPerCall = 500;

struct SessionActionRequest {
  CodexSessionAction action = CodexSessionAction::Archive;
  std::vector<std::string> session_ids;
  bool acknowledge_permanent_delete = false;
};

struct CodexSessionActionResult {
  CodexSessionAction action = CodexSessionAction::Archive;
  std::vector<std::string> succeeded_session_ids;
  std::vector<CodexStorageFailure> failures;
};

// The ids trimmed, checked as UUIDs and made canonical, repeats dropped (the first keeps its place).
// Throws the refusals that come before anything is looked at.
std::vector<std::string> checked_session_ids(const std::vector<std::string>& ids);

CodexSessionActionResult manage_codex_sessions(const std::filesystem::path& codex_home,
                                               const SessionActionRequest& request,
                                               const CodexStorageContext& context);

}  // namespace orvane
