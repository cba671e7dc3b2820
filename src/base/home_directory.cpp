#include "base/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace orvane {

namespace {

// The directory without trailing slashes; nothing for a path that is not absolute.
std::filesystem::path absolute_home(const char* text) {
  if (text == nullptr || text[0] != '/') return {};
  const std::string_view trimmed = without_trailing_slashes(text);
  return trimmed.empty() ? std::filesystem::path("/") : std::filesystem::path(trimmed);
}

}  // namespace

std::filesystem::path home_directory() {
  if (std::filesystem::path home = absolute_home(std::getenv("HOME")); !home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr) return absolute_home(found->pw_dir);
  return {};
}

}  // namespace orvane
