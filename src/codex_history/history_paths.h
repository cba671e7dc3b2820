#pragma once
// Paths as the history scans order, compare and stat them.
#include <filesystem>
#include <optional>
#include <string>

#include "codex_history/stored_rollouts.h"

namespace orvane {

// Windows workspace paths written by the desktop app ("\\?\C:\x\", "C:\x\") in one spelling; POSIX
// paths stay as they are.
std::string normalize_workspace_path(const std::string& path);

// Path order: component by component, each compared bytewise.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

std::optional<FileTime> file_modified_time(const std::filesystem::path& path);

}  // namespace orvane
