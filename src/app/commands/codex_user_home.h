#pragma once
// The user home the Codex commands expand "~" against and look for the Codex program under.
#include <filesystem>
#include <optional>

namespace orvane {

struct AppState;

// The home directory of the configuration directories when one is set, else the user's own; nullopt
// when neither is known.
std::optional<std::filesystem::path> codex_user_home(const AppState& state);

}  // namespace orvane
