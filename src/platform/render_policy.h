#pragma once
// How the pages are drawn: with WebKit's accelerated compositing where a GPU does the work, on the CPU
// where the only GL there is would be Mesa's software one.
#include <filesystem>

namespace orvane::platform {

// True when `dri_dir` (the kernel's /dev/dri) holds a GPU render node this process may open. Without
// one, WebKit's compositing runs on software GL (llvmpipe), which compiles each shader the page needs
// with LLVM when first drawn: seconds for the first frame of the sign-in screen on an idle machine,
// where painting the page on the CPU without compositing takes a fraction of a second.
bool gpu_render_node_usable(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace orvane::platform
