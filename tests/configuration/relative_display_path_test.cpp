#include "configuration/relative_display_path.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Both ways of showing a path follow one rule of what lies below a directory; they differ only in the
// "~/" of a configuration file under the home directory.
TEST(RelativeDisplayPath, OneRuleForWhatLiesBelowADirectory) {
  struct ShownPathCase {
    const char* path;
    const char* base;
    const char* relative;  // relative_display_path
    const char* config;    // display_config_path
  };
  const ShownPathCase cases[] = {
      {"/home/u/.codex/config.toml", "/home/u", ".codex/config.toml", "~/.codex/config.toml"},
      {"/home/u/.codex/config.toml", "/home/u/", ".codex/config.toml", "~/.codex/config.toml"},
      {"/home/u/.codex/", "/home/u", ".codex", "~/.codex"},
      {"/home/u", "/home/u", "", "~/"},
      {"/home/user2/.codex/config.toml", "/home/u", "/home/user2/.codex/config.toml",
       "/home/user2/.codex/config.toml"},
      {"/home", "/home/u", "/home", "/home"},
      {"/srv/codex/config.toml", "/home/u", "/srv/codex/config.toml", "/srv/codex/config.toml"},
      {"/home/u/\xff.toml", "/home/u", "\xEF\xBF\xBD.toml", "~/\xEF\xBF\xBD.toml"},
      {"/srv/\xff/config.toml", "/home/u", "/srv/\xEF\xBF\xBD/config.toml", "/srv/\xEF\xBF\xBD/config.toml"},
      // Where ".." leads only the file system knows: the whole path is shown.
      {"/home/u/../v/config.toml", "/home/u", "/home/u/../v/config.toml", "/home/u/../v/config.toml"},
      // An unknown home directory has nothing below it.
      {"/srv/codex/config.toml", "", "/srv/codex/config.toml", "/srv/codex/config.toml"},
  };
  for (const ShownPathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " under " + c.base);
    EXPECT_EQ(relative_display_path(c.path, c.base), c.relative);
    EXPECT_EQ(display_config_path(c.path, c.base), c.config);
  }
}

}  // namespace
}  // namespace orvane
