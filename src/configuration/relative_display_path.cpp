#include "configuration/relative_display_path.h"

#include "base/text.h"


namespace orvane {

std::string relative_display_path(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // A trailing separator of the base shows up as an empty last component.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return utf8_lossy(path.native());
  }
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += p->native();
  }
  return utf8_lossy(out);
}

}  // namespace orvane
