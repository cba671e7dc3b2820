/*
 * Both functions ask path_below for the remainder under a directory, fall back to the whole path,
 * and convert native bytes with utf8_lossy; only the "~/" prefix differs.
 */
#include "configuration/relative_display_path.h"

#include "base/path_rules.h"
#include "base/text.h"

namespace orvane {

std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base) {
  if (auto below = path_below(path, base)) return utf8_lossy(below->native());
  return utf8_lossy(path.native());
}

std::string display_config_path(const std::filesystem::path& path, const std::filesystem::path& home) {
  // For the home directory itself the remainder is empty, giving just "~/".
  if (auto below = path_below(path, home)) return "~/" + utf8_lossy(below->native());
  return utf8_lossy(path.native());
}

}  // namespace orvane
