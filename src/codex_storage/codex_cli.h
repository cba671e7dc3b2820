#pragma once
// The Codex command-line program: where it may be installed, which one answers "--version", and
// running one of its session commands on a Codex home.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/codex_locations.h"
#include "codex_storage/session_action.h"

namespace orvane {

// In the order they are tried, each once: "codex" on the search path, the Homebrew and /usr/local
// places, `.local/bin`, `.volta/bin` and `.npm-global/bin` in the home directory; then, for Linux,
// /usr/bin (npm's global place when Node lives under /usr) and `bin` of the npm prefix the user set
// (npm_config_prefix / NPM_CONFIG_PREFIX, else `prefix` in ~/.npmrc).
std::vector<std::string> codex_cli_candidates(const std::optional<std::filesystem::path>& home, const EnvLookup& env);

struct CodexCli {
  std::string program;  // the candidate text that answered
  std::optional<std::string> version;
};

// The first candidate that runs "--version" with status 0 within `time_limit`; its output, trimmed
// and cut to 120 characters, is the version.
std::optional<CodexCli> probe_codex_cli(const std::vector<std::string>& candidates,
                                        std::chrono::milliseconds time_limit);

// Runs the action on one session with CODEX_HOME set to the Codex home. nullopt when the program
// ended with status 0; otherwise the failure's message for the page.
std::optional<std::string> run_codex_session_action(const CodexCli& cli, const std::filesystem::path& codex_home,
                                                    CodexSessionAction action, const std::string& session_id,
                                                    std::chrono::milliseconds time_limit);

}  // namespace orvane
