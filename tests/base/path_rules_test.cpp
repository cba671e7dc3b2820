#include "base/path_rules.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PathRules, WhatLiesBelowAFolderIsJudgedComponentByComponent) {
  struct Case {
    const char* path;
    const char* folder;
    std::optional<std::string> below;
  };
  const Case cases[] = {
      {"/home/u/.codex/config.toml", "/home/u", ".codex/config.toml"},
      // A trailing "/" of the folder is no component of its own: it must not swallow one of the path's.
      {"/home/u/.codex/config.toml", "/home/u/", ".codex/config.toml"},
      {"/home/u/.codex/config.toml", "/home/u//", ".codex/config.toml"},
      {"/home/u/.codex/", "/home/u", ".codex"},
      {"/home/u", "/home/u", ""},
      {"/home/u/", "/home/u", ""},
      {"/home/u/./.codex/./config.toml", "/home/./u", ".codex/config.toml"},
      {"/home//u///.codex", "/home/u", ".codex"},
      // A prefix of the text is not a prefix of the components.
      {"/home/ux/.codex", "/home/u", std::nullopt},
      {"/home", "/home/u", std::nullopt},
      // Only the file system knows where ".." leads (a link may sit before it).
      {"/home/u/../v/config.toml", "/home/u", std::nullopt},
      {"/home/u/.codex/..", "/home/u", std::nullopt},
      {"/home/v/config.toml", "/home/u/../v", std::nullopt},
      // An unknown folder holds nothing; a relative one only relative paths.
      {"/srv/config.toml", "", std::nullopt},
      {"a/b", "a", "b"},
      {"a/b", ".", "a/b"},
      {"/a/b", ".", std::nullopt},
      {"a/b", "/a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    const std::optional<std::filesystem::path> below = path_below(c.path, c.folder);
    EXPECT_EQ(below ? std::optional(below->native()) : std::nullopt, c.below);
    EXPECT_EQ(path_is_inside(c.path, c.folder), c.below.has_value());
  }
}

TEST(PathRules, AnEntryLiesDirectlyInAFolderOneComponentBelowIt) {
  EXPECT_TRUE(lies_directly_in("/data/backups/a.bak", "/data/backups"));
  EXPECT_TRUE(lies_directly_in("/data/backups/./a.bak", "/data/backups/"));
  EXPECT_FALSE(lies_directly_in("/data/backups", "/data/backups"));
  EXPECT_FALSE(lies_directly_in("/data/backups/old/a.bak", "/data/backups"));
  EXPECT_FALSE(lies_directly_in("/data/backups/../a.bak", "/data/backups"));
  EXPECT_FALSE(lies_directly_in("/data/backups-old/a.bak", "/data/backups"));
  EXPECT_FALSE(lies_directly_in("/data/backups/a.bak", ""));
}

TEST(PathRules, ParentReferencesAndTheRoot) {
  EXPECT_TRUE(has_parent_reference("/a/../b"));
  EXPECT_TRUE(has_parent_reference(".."));
  EXPECT_FALSE(has_parent_reference("/a/..b/c."));
  EXPECT_FALSE(has_parent_reference("/a/./b"));

  for (const char* root : {"/", "//", "/./", "/.", "", "a", "./a", "~/a"}) {
    EXPECT_FALSE(is_absolute_below_root(root)) << root;
  }
  for (const char* below : {"/a", "//a", "/./a/", "/a/.."}) EXPECT_TRUE(is_absolute_below_root(below)) << below;

  EXPECT_TRUE(is_self_or_parent_name("."));
  EXPECT_TRUE(is_self_or_parent_name(".."));
  EXPECT_FALSE(is_self_or_parent_name("..."));
  EXPECT_FALSE(is_self_or_parent_name(".codex"));
}

}  // namespace
}  // namespace orvane
