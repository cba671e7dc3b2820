#pragma once
// How the application shows a file path to the user: relative to a base directory when inside it.
#include <filesystem>
#include <string>

namespace orvane {

// The part of `path` below `base` (path_below: "" for `base` itself), or the whole path when it lies
// elsewhere; bytes that are not UTF-8 are replaced.
std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base);

// A tool's configuration file as the user knows it: "~/" and the part below the home directory, or the
// whole path when it lies elsewhere.
std::string display_config_path(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace orvane
