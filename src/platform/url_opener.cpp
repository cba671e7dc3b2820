/*
 * Checks which URLs the page may hand to the desktop and launches them with GIO's default handler;
 * a URL the check refuses never reaches the launcher.
 */
#include "platform/url_opener.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <gio/gio.h>

#include "base/text.h"

namespace orvane::platform {

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  // No colon, or one at index 0 as in ":x", leaves no scheme to check.
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
  // No control characters or spaces anywhere: such a URL is malformed, not something to launch.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

bool open_url_in_default_handler(std::string_view url) {
  if (!is_openable_url(url)) return false;
  GError* error = nullptr;
  const std::string text(url);
  const gboolean ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
  // The error text is dropped; callers learn of failure only from the returned flag.
  if (error != nullptr) g_error_free(error);
  return ok == TRUE;
}

}  // namespace orvane::platform
