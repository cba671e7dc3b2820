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

struct CodexCliProbe {
  std::optional<CodexCli> cli;
  // The candidate still running "--version" when the probe's time ran out (it was ended); the places
  // after it were not tried.
  std::optional<std::string> unanswered;
};

// The first candidate that runs "--version" with status 0, all of them within `time_limit` together.
// Its version is the first line of its output that holds something printable, without control
// characters and cut to 120 characters.
CodexCliProbe find_codex_cli(const std::vector<std::string>& candidates, std::chrono::milliseconds time_limit);

inline std::optional<CodexCli> probe_codex_cli(const std::vector<std::string>& candidates,
                                               std::chrono::milliseconds time_limit) {
  return find_codex_cli(candidates, time_limit).cli;
}

// What the page is told of a program that did not answer "--version" in time.
std::string unanswered_cli_text(const std::string& program, std::chrono::milliseconds time_limit);

struct SessionActionOutcome {
  std::optional<std::string> failure;  // nullopt when the program ended with status 0
  bool timed_out = false;              // it was ended at the time limit
};

// Runs the action on one session with CODEX_HOME set to the Codex home; the failure's message is for
// the page.
SessionActionOutcome run_codex_session_action(const CodexCli& cli, const std::filesystem::path& codex_home,
                                              CodexSessionAction action, const std::string& session_id,
                                              std::chrono::milliseconds time_limit);

// Whole seconds of a time limit, a part of a second counting as one.
long long time_limit_seconds(std::chrono::milliseconds time_limit);

}  // namespace orvane
