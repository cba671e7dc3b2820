#pragma once
// How the application shows a file path to the user: relative to a base directory when inside it.
#include <filesystem>
#include <string>

namespace orvane {

// The part below `base` joined with "/" when `path` lies inside it (component-wise); otherwise the
// whole path. Bytes that are not UTF-8 are replaced.
std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace orvane
