#pragma once
// What session management can do to a stored Codex session, always through the Codex program's own
// session commands.
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class CodexSessionAction { Archive, Unarchive, Delete };

// "archive", "unarchive", "delete".
std::string_view codex_session_action_text(CodexSessionAction action);

// The program's arguments after its path: "archive <id>", "unarchive <id>", "delete --force <id>".
std::vector<std::string> codex_session_action_arguments(CodexSessionAction action, const std::string& session_id);

}  // namespace orvane
