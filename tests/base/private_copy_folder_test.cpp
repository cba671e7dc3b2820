// The folders of private copies: gone with the process that made them, and found abandoned by the
// next start only when no running process owns them, without following a link or removing what is
// not ours.
#include "base/private_copy_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process_end_steps.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A process that makes a folder below `parent` and keeps it until it is killed: its pid and the folder.
struct FolderHolder {
  pid_t pid = -1;
  fs::path folder;
};

FolderHolder hold_folder_in_another_process(const fs::path& parent) {
  int ready[2];
  if (::pipe(ready) != 0) return {};
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const PrivateCopyFolder folder = PrivateCopyFolder::make(parent);
    testing::write_file(folder.path() / "database.sqlite", "a copy with a key in it");
    const std::string name = folder.path().filename().string() + "\n";
    [[maybe_unused]] const ssize_t told = ::write(ready[1], name.data(), name.size());
    for (;;) ::pause();
  }
  ::close(ready[1]);
  std::string name;
  char byte = 0;
  while (::read(ready[0], &byte, 1) == 1 && byte != '\n') name.push_back(byte);
  ::close(ready[0]);
  return {holder, parent / name};
}

void end_holder(const FolderHolder& holder) {
  ::kill(holder.pid, SIGKILL);
  int status = 0;
  while (::waitpid(holder.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void set_changed_minutes_ago(const fs::path& folder, int minutes) {
  const timespec when[2] = {{::time(nullptr) - minutes * 60, 0}, {::time(nullptr) - minutes * 60, 0}};
  ::utimensat(AT_FDCWD, folder.c_str(), when, AT_SYMLINK_NOFOLLOW);
}

// Each situation a start-up may find below the folder copies are made in, and what must be there
// after it looked.
TEST(PrivateCopyFolderTest, TheStartRemovesOnlyCopiesNoRunningProcessOwns) {
  struct Case {
    const char* what;
    // Arranges the situation below `parent`; answers what to look at afterwards and cleans up later.
    std::function<fs::path(const fs::path& parent, std::vector<std::function<void()>>& later)> arrange;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"the copy of a process killed outright",
       [](const fs::path& parent, auto&) {
         const FolderHolder holder = hold_folder_in_another_process(parent);
         end_holder(holder);
         return holder.folder;
       },
       true},
      {"the copy of a process that still runs",
       [](const fs::path& parent, auto& later) {
         const FolderHolder holder = hold_folder_in_another_process(parent);
         later.push_back([holder] { end_holder(holder); });
         return holder.folder;
       },
       false},
      {"a copy this process holds",
       [](const fs::path& parent, auto& later) {
         auto folder = std::make_shared<std::optional<PrivateCopyFolder>>(PrivateCopyFolder::make(parent));
         later.push_back([folder] { folder->reset(); });
         return (*folder)->path();
       },
       false},
      {"a copy without a lock, made a moment ago",
       [](const fs::path& parent, auto&) {
         fs::create_directory(parent / "orvane-read-Ab12Cd");
         testing::write_file(parent / "orvane-read-Ab12Cd" / "database.sqlite", "copy");
         return parent / "orvane-read-Ab12Cd";
       },
       false},
      {"a copy without a lock (an earlier version's) left an hour ago",
       [](const fs::path& parent, auto&) {
         fs::create_directory(parent / "orvane-read-Ab12Cd");
         testing::write_file(parent / "orvane-read-Ab12Cd" / "database.sqlite", "copy");
         testing::write_file(parent / "orvane-read-Ab12Cd" / "database.sqlite-wal", "log");
         set_changed_minutes_ago(parent / "orvane-read-Ab12Cd", 60);
         return parent / "orvane-read-Ab12Cd";
       },
       true},
      {"a folder whose name only looks like a copy's",
       [](const fs::path& parent, auto&) {
         fs::create_directory(parent / "orvane-read-Ab12Cd7");
         set_changed_minutes_ago(parent / "orvane-read-Ab12Cd7", 60);
         return parent / "orvane-read-Ab12Cd7";
       },
       false},
      {"a folder named like a copy with a dot in the random part",
       [](const fs::path& parent, auto&) {
         fs::create_directory(parent / "orvane-read-Ab.2Cd");
         set_changed_minutes_ago(parent / "orvane-read-Ab.2Cd", 60);
         return parent / "orvane-read-Ab.2Cd";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    std::vector<std::function<void()>> later;
    const fs::path looked_at = c.arrange(dir.path(), later);
    ASSERT_TRUE(fs::is_directory(looked_at));
    EXPECT_EQ(remove_abandoned_private_copies(dir.path()), c.removed ? 1u : 0u);
    EXPECT_EQ(fs::exists(looked_at), !c.removed);
    for (auto& step : later) step();
  }
}

// An abandoned copy is emptied relative to the folder itself: a link in it goes as a link (what it
// leads to stays), a folder in it stays, and with it the copy's folder. A link named like a copy is
// not entered at all.
TEST(PrivateCopyFolderTest, RemovingNeverFollowsALinkNorRemovesAFolderInside) {
  testing::TempDir dir;
  const fs::path parent = dir / "parent";
  const fs::path outside = dir / "outside";
  fs::create_directories(parent);
  fs::create_directories(outside / "kept");
  testing::write_file(outside / "precious", "not ours");
  testing::write_file(outside / "kept" / "file", "not ours either");

  const FolderHolder holder = hold_folder_in_another_process(parent);
  end_holder(holder);
  fs::create_symlink(outside / "precious", holder.folder / "link-to-file");
  fs::create_symlink(outside / "kept", holder.folder / "link-to-folder");
  fs::create_directory(holder.folder / "a-folder");
  testing::write_file(holder.folder / "a-folder" / "inside", "x");
  fs::create_directory_symlink(outside / "kept", parent / "orvane-read-Zz9Zz9");

  EXPECT_EQ(remove_abandoned_private_copies(parent), 0u);
  EXPECT_EQ(testing::names_in(holder.folder), std::vector<std::string>{"a-folder"});
  EXPECT_EQ(testing::read_file(holder.folder / "a-folder" / "inside"), "x");
  EXPECT_EQ(testing::read_file(outside / "precious"), "not ours");
  EXPECT_EQ(testing::read_file(outside / "kept" / "file"), "not ours either");
  EXPECT_TRUE(fs::is_symlink(parent / "orvane-read-Zz9Zz9"));
}

// Someone else's folder in a shared temporary folder is not ours to judge.
TEST(PrivateCopyFolderTest, AnotherUsersFolderIsLeftAlone) {
  testing::TempDir dir;
  const FolderHolder holder = hold_folder_in_another_process(dir.path());
  end_holder(holder);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(holder.folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(remove_abandoned_private_copies(dir.path()), 0u);
    EXPECT_TRUE(fs::exists(holder.folder / "database.sqlite"));
    ASSERT_EQ(::chown(holder.folder.c_str(), 0, 0), 0);
  }
  // Back to ours, it goes.
  EXPECT_EQ(remove_abandoned_private_copies(dir.path()), 1u);
  EXPECT_FALSE(fs::exists(holder.folder));
}

// On an orderly quit the end steps remove the folders still held; their owners, ending later, find
// nothing left to do and touch nothing else.
TEST(PrivateCopyFolderTest, TheQuitRemovesTheFoldersStillHeld) {
  testing::TempDir dir;
  std::optional<PrivateCopyFolder> first = PrivateCopyFolder::make(dir.path());
  std::optional<PrivateCopyFolder> second = PrivateCopyFolder::make(dir.path());
  testing::write_file(first->path() / "database.sqlite", "key");
  run_process_end_steps();
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{});
  // A folder made after the end steps ran is still removed by its owner.
  std::optional<PrivateCopyFolder> third = PrivateCopyFolder::make(dir.path());
  first.reset();
  second.reset();
  third.reset();
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane
