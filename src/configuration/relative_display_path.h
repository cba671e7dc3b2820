#pragma once
// How the application shows a file path to the user: relative to a base directory when inside it.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// The part of `path` below `base` joined with "/" when `path` lies inside it (a component-wise prefix;
// a trailing "/" of `base` changes nothing), "" for `base` itself; nullopt when it lies elsewhere or
// `base` is empty. Bytes that are not UTF-8 are replaced.
std::optional<std::string> path_below(const std::filesystem::path& path, const std::filesystem::path& base);

// path_below, or the whole path (bytes that are not UTF-8 replaced) when it lies elsewhere.
std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base);

// A tool's configuration file as the user knows it: "~/" and the part below the home directory, or the
// whole path when it lies elsewhere.
std::string display_config_path(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace orvane
