#pragma once
// Showing bytes of unknown encoding (paths, file names) as UTF-8 text.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD: one replacement for each
// maximal prefix of a well-formed sequence, and for each other stray byte.
std::string utf8_lossy(std::string_view bytes);
// A path as text for display.
inline std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace orvane
