#include "base/temporary_files.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

using testing::names_in;

std::chrono::system_clock::time_point change_time_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
}

// A point in time strictly after everything made so far and strictly before everything made
// afterwards, as the file system stamps them (its clock moves in ticks of a few milliseconds).
std::chrono::system_clock::time_point moment_between(const std::filesystem::path& dir) {
  std::this_thread::sleep_for(50ms);
  testing::write_file(dir / "moment", "");
  const auto moment = change_time_of(dir / "moment");
  std::filesystem::remove(dir / "moment");
  std::this_thread::sleep_for(50ms);
  return moment;
}

TEST(TemporaryFiles, OneNamingRuleThatNoOtherNameMatches) {
  const std::string fresh = new_temporary_file_name();
  EXPECT_TRUE(is_temporary_file_name(fresh)) << fresh;
  EXPECT_TRUE(fresh.starts_with(".orvane-tmp-" + std::to_string(::getpid()) + "-")) << fresh;
  EXPECT_NE(fresh, new_temporary_file_name());

  const char* ours[] = {".orvane-tmp-1-0123456789abcdef", ".orvane-tmp-4194304-fedcba9876543210"};
  for (const char* name : ours) EXPECT_TRUE(is_temporary_file_name(name)) << name;
  const char* others[] = {
      "orvane-tmp-1-0123456789abcdef",        ".orvane-tmp--0123456789abcdef",
      ".orvane-tmp-1-0123456789abcdeF",       ".orvane-tmp-1-0123456789abcde",
      ".orvane-tmp-1-0123456789abcdef0",      ".orvane-tmp-1-0123456789abcdef.json",
      ".orvane-tmp-x1-0123456789abcdef",      ".orvane-tmp-12345678901-0123456789abcdef",
      ".orvane-tmp-1-0123456789abcdeg",       ".orvane-tmp-1_0123456789abcdef",
      "..env.tmp-0123abcd",                   ".config.toml.tmp-0123abcd",
      ".orvane-rewrite-a1B2c3",               "config.toml",
  };
  for (const char* name : others) EXPECT_FALSE(is_temporary_file_name(name)) << name;
}

TEST(TemporaryFiles, RemovesOnlyEarlierLeftoversOfOurs) {
  testing::TempDir dir;
  const std::string leftover = ".orvane-tmp-77-0123456789abcdef";
  const std::string leftover_link = ".orvane-tmp-78-0123456789abcdef";
  const std::string foreign[] = {".orvane-tmp-77-0123456789abcdef.bak", "..env.tmp-0123abcd", ".orvane-tmp-77",
                                 "settings.json"};
  testing::write_file(dir / leftover, "OPENAI_API_KEY=sk-live");
  std::filesystem::create_symlink(dir / "settings.json", dir / leftover_link);
  for (const std::string& name : foreign) testing::write_file(dir / name, "user's");
  // A folder by our name is nothing we make: it stays with what it holds.
  std::filesystem::create_directories(dir / ".orvane-tmp-79-0123456789abcdef" / "inside");
  const auto cutoff = moment_between(dir.path());
  // The temporary file of a write still running.
  const std::string running = ".orvane-tmp-80-0123456789abcdef";
  testing::write_file(dir / running, "half");

  EXPECT_EQ(remove_stale_temporaries(dir.path(), cutoff), 2u);
  std::vector<std::string> expected(std::begin(foreign), std::end(foreign));
  expected.push_back(".orvane-tmp-79-0123456789abcdef");
  expected.push_back(running);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / ".orvane-tmp-79-0123456789abcdef" / "inside"));

  // A folder that is not there, or is a file, is passed over.
  EXPECT_EQ(remove_stale_temporaries(dir / "missing", cutoff), 0u);
  EXPECT_EQ(remove_stale_temporaries(dir / "settings.json", cutoff), 0u);
  // This process's own files are newer than its start.
  EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir / running));
}

// Leftovers of the versions before the naming rule hold the same secrets (a Gemini ".env" with its
// key, a Claude settings file in the user's dotfiles, Codex conversation text) and go too; names that
// only look alike stay.
TEST(TemporaryFiles, LeftoversOfEarlierVersionsAreRemovedToo) {
  const char* earlier[] = {"..env.tmp-0123456789abcdef", ".claude-settings.json.tmp-fedcba9876543210",
                           ".config.toml.tmp-00000000000000aa", ".orvane-rewrite-a1B2c3"};
  const char* others[] = {"..env.tmp-0123abcd",          ".tmp-0123456789abcdef",
                          "config.toml.tmp-0123456789abcdef", "..env.tmp-0123456789abcdeF",
                          ".orvane-rewrite-a1B2c",       ".orvane-rewrite-a1B2c3.json",
                          ".env.tmp-0123456789abcdef0"};
  for (const char* name : earlier) EXPECT_TRUE(is_earlier_version_temporary_file_name(name)) << name;
  for (const char* name : others) EXPECT_FALSE(is_earlier_version_temporary_file_name(name)) << name;

  testing::TempDir dir;
  for (const char* name : earlier) testing::write_file(dir / name, "GEMINI_API_KEY=sk-live");
  for (const char* name : others) testing::write_file(dir / name, "user's");
  const auto cutoff = moment_between(dir.path());
  EXPECT_EQ(remove_stale_temporaries(dir.path(), cutoff), std::size(earlier));
  std::vector<std::string> expected(std::begin(others), std::end(others));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

// The stale-temporary step with a chosen cutoff, recording where it ran and where the write's own
// temporary file was made.
class CleanupRecordingOperations : public FileOperations {
 public:
  std::chrono::system_clock::time_point cutoff;
  std::vector<std::string> steps;

  void remove_stale_temporaries(const std::filesystem::path& dir) override {
    steps.push_back("clean " + dir.filename().string());
    ::orvane::remove_stale_temporaries(dir, cutoff);
  }
  UniqueFd create_new_file(const std::filesystem::path& path, mode_t mode) override {
    steps.push_back("create " + path.parent_path().filename().string());
    EXPECT_TRUE(is_temporary_file_name(path.filename().string())) << path;
    return FileOperations::create_new_file(path, mode);
  }
};

// Before a write puts its temporary file in a folder, earlier leftovers there go: in the folder of the
// file a link leads to, where the temporary file is made.
TEST(TemporaryFiles, AWriteFirstRemovesTheLeftoversWhereItWrites) {
  testing::TempDir dir;
  const auto tool = dir / "tool";
  const auto dotfiles = dir / "dotfiles";
  testing::write_file(dotfiles / "settings.json", "{}");
  std::filesystem::create_directories(tool);
  std::filesystem::create_symlink(dotfiles / "settings.json", tool / "settings.json");
  testing::write_file(dotfiles / ".orvane-tmp-5-00000000000000aa", "ANTHROPIC_AUTH_TOKEN");
  testing::write_file(dotfiles / ".settings.json.tmp-0000aaaa", "not ours");
  CleanupRecordingOperations ops;
  ops.cutoff = moment_between(dir.path());

  write_owner_only_file(tool / "settings.json", "{\"env\":{}}", ops);
  EXPECT_EQ(ops.steps, (std::vector<std::string>{"clean dotfiles", "create dotfiles"}));
  EXPECT_EQ(names_in(dotfiles), (std::vector<std::string>{".settings.json.tmp-0000aaaa", "settings.json"}));
  EXPECT_EQ(testing::read_file(tool / "settings.json"), "{\"env\":{}}");
}

}  // namespace
}  // namespace orvane
