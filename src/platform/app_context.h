#pragma once
// Everything the shell is built from, carried in the executable: identity, the two windows and the
// embedded front end. Built once, on a thread of its own, before the windows exist.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/embedded_assets.h"

namespace orvane::platform {

struct WindowSpec {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> min_size;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool focus_on_show = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;  // "main", then "menubar"
  std::span<const EmbeddedAsset> assets;
};

// Builds the context on a thread with an 8 MiB stack and waits for it. Throws std::runtime_error
// when the thread cannot be created.
AppContext build_app_context_on_large_stack();

}  // namespace orvane::platform
