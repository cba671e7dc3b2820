#pragma once
// What the application's own schemes answer: the embedded front end under "orvane://localhost/",
// and images below `themes` in the data directory under "orvane-asset://localhost/". Pure functions,
// so that the rules can be tested without a web view.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/embedded_assets.h"

namespace orvane::platform {

inline constexpr std::string_view kPageScheme = "orvane";
inline constexpr std::string_view kThemeScheme = "orvane-asset";
inline constexpr std::string_view kPageOrigin = "orvane://localhost";
inline constexpr std::string_view kPageUrl = "orvane://localhost/index.html";

// The page's policy: scripts, styles and connections from the page's own origin only; images also
// from the themes scheme and data/blob URLs; nothing remote.
std::string content_security_policy();

struct SchemeResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
};

// The answer for a path of the page scheme ("/" means "/index.html"; query and fragment ignored).
SchemeResponse serve_page_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

// The answer for a path of the themes scheme: only an existing image file whose real path stays
// inside the real path of `themes_dir` is served.
SchemeResponse serve_theme_asset(const std::filesystem::path& themes_dir, std::string_view request_path);

}  // namespace orvane::platform
