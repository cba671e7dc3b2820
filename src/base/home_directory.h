#pragma once
// The user's home directory, the one answer for every module: the tools' default configuration
// folders, the application's own data, "~" in the Codex settings and the Codex history and storage all
// hang off it, so a HOME that one part takes and another refuses would split them between two places.
#include <filesystem>

namespace orvane {

// $HOME when it is an absolute path, else the account's home from the password database when that is
// absolute; without its trailing "/" (but "/" stays "/"). Empty when neither is known: a relative or
// empty HOME names no place of its own, the folder it points at depends on where the process started.
std::filesystem::path home_directory();

}  // namespace orvane
