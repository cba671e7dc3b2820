#pragma once
// Opens links of the page in the user's default handlers, through GIO and never through a shell.
#include <string_view>

namespace orvane::platform {

// Only http, https, mailto and tel URLs may be opened (scheme compared without case).
bool is_openable_url(std::string_view url);

// Asks the desktop to open the URL; false when the URL is refused or the launch failed.
bool open_url_in_default_handler(std::string_view url);

}  // namespace orvane::platform
