#include "configuration/relative_display_path.h"

#include "base/text.h"

namespace orvane {

std::optional<std::string> path_below(const std::filesystem::path& path, const std::filesystem::path& base) {
  if (base.empty()) return std::nullopt;
  auto p = path.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;  // the empty last component a trailing "/" leaves
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += p->native();
  }
  return utf8_lossy(out);
}

std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base) {
  if (auto below = path_below(path, base)) return std::move(*below);
  return utf8_lossy(path.native());
}

std::string display_config_path(const std::filesystem::path& path, const std::filesystem::path& home) {
  if (auto below = path_below(path, home)) return "~/" + *below;
  return utf8_lossy(path.native());
}

}  // namespace orvane
