// The session scan when a folder it listed is something else by the time it opens it: a sync tool
// replacing it, or a person moving a day folder away and linking it back. The scan takes the entry as
// what it has become, lists every session, and hands the outcome over like any file read beside the
// walk, whether the walk reads alone or beside reader threads.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codex_storage/interposed/folder_swap.h"
#include "codex_storage/session_files.h"
#include "support/codex_home_fixture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::folder_swapped;
using testing::session_meta_line;
using testing::swap_folder_when_opened;
using testing::TempDir;
using testing::write_file;

std::string numbered_id(unsigned group, unsigned n) { return fmt::format("{:08x}-0000-4000-8000-{:012x}", group, n); }

// What a swapped folder becomes.
enum class Replacement {
  SessionFile,      // a session file of the folder's name
  LinkToItsNewHome  // a link to where the folder went, which the scan passes over like any link
};

struct SwapCase {
  const char* name;
  Replacement replacement;
  size_t reader_threads;
};

// A Codex home whose first walked folder is swapped while the walk holds many more files to read, so
// that the swapped entry's outcome waits in line among files the readers have not taken yet.
class SwappedFolderHome {
 public:
  explicit SwappedFolderHome(Replacement replacement) : replacement_(replacement) {
    // Empty, and named like a session: what the first replacement turns into a session file.
    fs::create_directories(home() / "sessions/2026/01" / session_folder_name());
    // A day folder of sessions: what the second replacement moves away and links back.
    for (unsigned n = 0; n < 3; ++n) add_session(home() / "sessions/2026/01/02", numbered_id(2, n), moved_ids_);
    for (unsigned n = 0; n < 20; ++n) add_session(home() / "sessions/2026/01/03", numbered_id(3, n), staying_ids_);
    // Walked after "sessions", through the same readers.
    for (unsigned n = 0; n < 150; ++n) {
      add_session(home() / "archived_sessions/2025/12" / std::to_string(n % 5), numbered_id(4, n), staying_ids_);
    }
  }

  fs::path home() const { return dir_.path() / ".codex"; }

  void arm() {
    if (replacement_ == Replacement::SessionFile) {
      swap_folder_when_opened(session_folder_name(), [this] {
        const fs::path folder = home() / "sessions/2026/01" / session_folder_name();
        fs::remove(folder);
        write_file(folder, session_meta_line(swapped_id(), "") + "\n");
      });
    } else {
      swap_folder_when_opened("02", [this] {
        const fs::path folder = home() / "sessions/2026/01/02";
        fs::rename(folder, dir_.path() / "moved");
        fs::create_symlink(dir_.path() / "moved", folder);
      });
    }
  }

  std::vector<std::string> expected_ids() const {
    std::vector<std::string> ids = staying_ids_;
    if (replacement_ == Replacement::SessionFile) {
      ids.insert(ids.end(), moved_ids_.begin(), moved_ids_.end());
      ids.push_back(swapped_id());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Every regular file below the sessions folder as it is now, links not followed.
  uint64_t active_bytes() const {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home() / "sessions")) {
      if (entry.is_regular_file() && !entry.is_symlink()) bytes += entry.file_size();
    }
    return bytes;
  }

 private:
  static std::string swapped_id() { return numbered_id(1, 0); }
  static std::string session_folder_name() { return "rollout-2026-01-01T00-00-00-" + swapped_id() + ".jsonl"; }

  static void add_session(const fs::path& folder, const std::string& id, std::vector<std::string>& into) {
    write_file(folder / ("rollout-2026-01-02T00-00-00-" + id + ".jsonl"), session_meta_line(id, "") + "\n");
    into.push_back(id);
  }

  Replacement replacement_;
  TempDir dir_;
  std::vector<std::string> moved_ids_;
  std::vector<std::string> staying_ids_;
};

TEST(SwappedFolderScanTest, AFolderReplacedAsItIsOpenedIsTakenAsWhatItBecame) {
  const SwapCase cases[] = {
      {"session file, the walk reading alone", Replacement::SessionFile, 0},
      {"session file, one reader thread", Replacement::SessionFile, 1},
      {"session file, three reader threads", Replacement::SessionFile, 3},
      {"link, the walk reading alone", Replacement::LinkToItsNewHome, 0},
      {"link, one reader thread", Replacement::LinkToItsNewHome, 1},
      {"link, three reader threads", Replacement::LinkToItsNewHome, 3},
  };
  // Reader threads take files in an order of their own: a few scans each.
  constexpr int kRounds = 4;
  for (const auto& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(fmt::format("{}, round {}", c.name, round));
      SwappedFolderHome home(c.replacement);
      home.arm();
      std::vector<std::string> warnings;
      const StoredSessions stored = list_stored_sessions(home.home(), warnings, c.reader_threads);
      ASSERT_TRUE(folder_swapped());
      std::vector<std::string> ids;
      for (const auto& session : stored.sessions) ids.push_back(session.id);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, home.expected_ids());
      EXPECT_EQ(stored.active_bytes, home.active_bytes());
      EXPECT_TRUE(warnings.empty());
    }
  }
}

}  // namespace
}  // namespace orvane
