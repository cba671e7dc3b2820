/*
 * Judges whether one path contains another purely from their text. Each path is split into its
 * naming components, and a path lies below a folder when the folder's components are a prefix of
 * its own. The other tests are built on path_below or on that split.
 */
#include "base/path_rules.h"

#include <iterator>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// The components that name something (the root among them), without "." and the empty last component
// a trailing "/" leaves; nullopt when one is "..".
std::optional<std::vector<fs::path>> naming_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::optional<fs::path> path_below(const fs::path& path, const fs::path& folder) {
  // "." holds the relative paths, never an absolute one.
  if (folder.empty() || path.has_root_directory() != folder.has_root_directory()) return std::nullopt;
  const auto inner = naming_components(path);
  const auto outer = naming_components(folder);
  if (!inner || !outer || inner->size() < outer->size()) return std::nullopt;
  for (size_t i = 0; i < outer->size(); ++i) {
    if ((*inner)[i] != (*outer)[i]) return std::nullopt;
  }
  fs::path rest;
  // For example, "/a/b/./c/" below "/a" gives the components "/", "a", "b", "c" against "/", "a",
  // so the rest is "b/c".
  for (size_t i = outer->size(); i < inner->size(); ++i) rest /= (*inner)[i];
  return rest;
}

bool path_is_inside(const fs::path& path, const fs::path& folder) { return path_below(path, folder).has_value(); }

bool lies_directly_in(const fs::path& path, const fs::path& folder) {
  const auto rest = path_below(path, folder);
  // Exactly one component must remain. "/a/b" is directly in "/a", while "/a" itself and "/a/b/c"
  // are not.
  return rest && !rest->empty() && std::next(rest->begin()) == rest->end();
}

bool has_parent_reference(const fs::path& path) { return !naming_components(path).has_value(); }

bool is_absolute_below_root(const fs::path& path) {
  if (!path.native().starts_with('/')) return false;
  // Any component other than the root, "." or the empty one names something below the root.
  for (const fs::path& part : path) {
    if (part != "/" && part != "." && !part.empty()) return true;
  }
  return false;
}

}  // namespace orvane
