#include "platform/render_policy.h"

#include <unistd.h>

#include <system_error>

namespace orvane::platform {

bool gpu_render_node_usable(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Render nodes ("renderD128") are what a process that draws without being the display server
    // opens; the card nodes beside them need more rights and say nothing about rendering.
    if (it->path().filename().string().starts_with("renderD") && access(it->path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace orvane::platform
