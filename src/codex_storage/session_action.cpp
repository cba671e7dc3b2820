#include "codex_storage/session_action.h"

namespace orvane {

std::string_view codex_session_action_text(CodexSessionAction action) {
  switch (action) {
    case CodexSessionAction::Archive: return "archive";
    case CodexSessionAction::Unarchive: return "unarchive";
    case CodexSessionAction::Delete: return "delete";
  }
  return "archive";
}

std::vector<std::string> codex_session_action_arguments(CodexSessionAction action, const std::string& session_id) {
  // Without a terminal the program asks for no confirmation only when told to.
  if (action == CodexSessionAction::Delete) return {"delete", "--force", session_id};
  return {std::string(codex_session_action_text(action)), session_id};
}

}  // namespace orvane
