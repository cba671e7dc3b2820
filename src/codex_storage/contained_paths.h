#pragma once
// Paths below the Codex home reached without following a symbolic link anywhere on the way: every
// component after the home is opened relative to its parent with O_NOFOLLOW. A link inside the home
// can therefore never lead a size or a deletion out of it. The home itself is taken as configured.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct PathSize {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

// The size of `relative` below `base`: a symbolic link is one file of 0 bytes, a regular file its
// size, a directory the sum over what it holds (entries that cannot be read add nothing). A path that
// is missing, cannot be examined, or lies behind a linked directory counts nothing.
PathSize size_below(const std::filesystem::path& base, const std::filesystem::path& relative);
// Sums over the paths; bytes saturate at the largest count.
PathSize total_size_of_paths(const std::filesystem::path& base, std::span<const std::string_view> relative_paths);

// Removes `relative` below `base`: a regular file or a symbolic link is unlinked (a link's target is
// never touched), a directory is removed with everything in it, anything else is left alone, and a
// missing path is passed over. Returns why it could not be removed: the failure in the user's words
// without naming the path (the caller names it), or a sentence when a directory on the way is a
// symbolic link (nothing is then removed).
std::optional<std::string> remove_below(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace orvane
