// A history migration and a history restore killed before each of their write steps in turn (every
// file-system call of their writes and every database commit), then recovered as the next start does:
// the Codex data must be exactly as before the migration or exactly as after it, nothing of ours may
// be left behind, and the next operation must succeed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "base/temporary_files.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_operation_record.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "support/codex_home_fixture.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

using testing::kNotRunning;

constexpr int kDied = 97;
constexpr int kCompleted = 0;
constexpr int kFailed = 1;

// In the child: the write step it dies before, and the steps taken so far.
int step_to_die_at = 0;
int steps_taken = 0;

void step() {
  if (++steps_taken == step_to_die_at) ::_exit(kDied);
}

// The real file operations, each of which is a step.
class DyingFileOperations : public FileOperations {
 public:
  void create_directories(const fs::path& dir) override { step(), FileOperations::create_directories(dir); }
  void set_mode(const fs::path& path, mode_t mode) override { step(), FileOperations::set_mode(path, mode); }
  UniqueFd create_new_file(const fs::path& path, mode_t mode) override {
    step();
    return FileOperations::create_new_file(path, mode);
  }
  void write_all(int fd, std::string_view bytes) override { step(), FileOperations::write_all(fd, bytes); }
  void sync_file(int fd) override { step(), FileOperations::sync_file(fd); }
  void set_file_mode(int fd, mode_t mode) override { step(), FileOperations::set_file_mode(fd, mode); }
  void set_file_modified_time(int fd, const struct timespec& modified) override {
    step(), FileOperations::set_file_modified_time(fd, modified);
  }
  void close_file(UniqueFd fd) override { step(), FileOperations::close_file(std::move(fd)); }
  void rename(const fs::path& from, const fs::path& to) override { step(), FileOperations::rename(from, to); }
  void remove_file(const fs::path& path) override { step(), FileOperations::remove_file(path); }
  void sync_directory(const fs::path& dir) override { step(), FileOperations::sync_directory(dir); }
};

// Every commit of every database connection the child opens is a step too: dying there leaves the
// transaction's journal behind.
int commit_step(void*) {
  step();
  return 0;
}
int hook_commits(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_commit_hook(db, commit_step, nullptr);
  return SQLITE_OK;
}

// Runs `operation` in a child process that dies before its write step `die_at` (counted from 1);
// the child's exit status: kDied, kCompleted, or kFailed when the operation threw.
int run_dying_at(int die_at, const std::function<void(FileOperations&)>& operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    step_to_die_at = die_at;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(hook_commits));
    DyingFileOperations ops;
    try {
      operation(ops);
    } catch (...) {
      ::_exit(kFailed);
    }
    ::_exit(kCompleted);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Puts every file below `root` back as `files` has it (bytes, mode, time) and removes the others.
void reset_tree(const fs::path& root, const std::map<std::string, FileState>& files) {
  for (const auto& [path, state] : snapshot_files(root)) {
    if (!files.contains(path)) fs::remove(root / path);
  }
  for (const auto& [path, state] : files) {
    const fs::path file = root / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << state.content;
    ::chmod(file.c_str(), state.mode);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(state.mtime_ns / 1'000'000'000), state.mtime_ns % 1'000'000'000}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
}

// A rollback journal whose header was never completed: a death at the commit, before SQLite wrote the
// database file. SQLite never plays such a journal back (the database holds the state before the
// transaction) and deletes it at the next commit of a write, so it is no leftover and no part of the data.
bool is_cold_journal(const fs::path& path) {
  if (!path.filename().string().ends_with("-journal")) return false;
  std::ifstream in(path, std::ios::binary);
  char first = 1;
  return !in.get(first) || first == 0;
}

// Files that must never survive a recovery: our temporary files, an operation record, a journal that
// SQLite would still play back.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (is_temporary_file_name(name) || name == "operation-in-progress.json" ||
        (name.ends_with("-journal") && !is_cold_journal(entry.path()))) {
      out.push_back(fs::relative(entry.path(), root).string());
    }
  }
  return out;
}

// The names of what differs between two states, for a readable failure.
std::string differences(const HistoryState& a, const HistoryState& b) {
  std::string out;
  for (const auto& [path, file] : a.files) {
    const auto other = b.files.find(path);
    if (other == b.files.end()) {
      out += " only-left:" + path;
    } else if (!(other->second == file)) {
      out += " differs:" + path + (other->second.content == file.content ? "(mode/time)" : "(bytes)");
    }
  }
  for (const auto& [path, file] : b.files) {
    if (!a.files.contains(path)) out += " only-right:" + path;
  }
  for (const auto& [db, tables] : a.rows) {
    if (!b.rows.contains(db) || b.rows.at(db) != tables) {
      out += " rows:" + db;
      for (const auto& [table, rows] : tables) {
        if (b.rows.at(db).at(table) != rows) {
          out += " " + table;
          for (size_t i = 0; i < rows.size() && i < b.rows.at(db).at(table).size(); ++i) {
            if (rows[i] != b.rows.at(db).at(table)[i]) out += " [" + rows[i] + "] vs [" + b.rows.at(db).at(table)[i] + "]";
          }
        }
      }
    }
  }
  return out;
}

// The real file operations, but the folder sync numbered `fail_at` (counted from 1) fails, as a disk
// error would make it.
class FailingFolderSync : public FileOperations {
 public:
  explicit FailingFolderSync(int fail_at) : fail_at_(fail_at) {}
  void sync_directory(const fs::path& dir) override {
    if (++syncs_ == fail_at_) throw AppError::io("Input/output error (os error 5)");
    FileOperations::sync_directory(dir);
  }

 private:
  int fail_at_;
  int syncs_ = 0;
};

class HistoryCrashTest : public ::testing::Test {
 protected:
  HistoryCrashTest() {
    populate_standard_history(f);
    initial = snapshot_files(f.root());
    before = state();
    // A whole migration in this process: the state after it, its backup, and the keychain's backup
    // key, which the children then share.
    backup_id = migrate(system_file_operations())["backup"]["id"].get<std::string>();
    migrated_files = snapshot_files(f.root());
    migrated = state();
  }

  // The Codex data; a lock file left by a dead holder is no part of it (it blocks nothing), and the
  // time of the catalog's last full reconciliation is the time of the migration that wrote it.
  HistoryState state() {
    HistoryState s = capture_history(f);
    s.files.erase("tmp/zelk-history-migration.lock");
    std::erase_if(s.files, [&](const auto& file) { return is_cold_journal(f.home() / file.first); });
    for (auto& [db, tables] : s.rows) {
      for (std::string& row : tables["local_thread_catalog_sync_state"]) {
        size_t field = 0;
        for (int bar = 0; bar < 4 && field != std::string::npos; ++bar) field = row.find('|', field + 1);
        if (field != std::string::npos) row = row.substr(0, field + 1) + "<time>";
      }
    }
    return s;
  }
  Json migrate(FileOperations& ops) {
    const auto token = build_history_plan(f.locations(), "custom").snapshot_token;
    return to_json(apply_history_migration(f.locations(), {"custom", token, true}, keychain, kNotRunning, ops));
  }
  Json restore(FileOperations& ops, const std::string& id) {
    return to_json(restore_codex_history(f.locations(), id, keychain, kNotRunning, ops));
  }

  // Kills `operation` before each of its steps in turn, from the state `start`, and checks each
  // recovery; returns the number of write steps of the whole operation.
  int crash_at_every_step(const std::map<std::string, FileState>& start,
                          const std::function<void(FileOperations&)>& operation) {
    for (int die_at = 1;; ++die_at) {
      SCOPED_TRACE("died before step " + std::to_string(die_at));
      reset_tree(f.root(), start);
      const int ending = run_dying_at(die_at, operation);
      if (ending == kCompleted) return die_at - 1;
      EXPECT_EQ(ending, kDied);
      if (ending != kDied || die_at > 500) return -1;

      const HistoryRecovery recovery =
          recover_interrupted_history_operation(f.locations(), keychain, kNotRunning, std::chrono::system_clock::now());
      EXPECT_NE(recovery.outcome, HistoryRecovery::Outcome::Postponed) << recovery.text;
      EXPECT_NE(recovery.outcome, HistoryRecovery::Outcome::Refused) << recovery.text;
      EXPECT_EQ(leftovers(f.root()), std::vector<std::string>{});
      const HistoryState after = state();
      const bool as_before = after == before;
      EXPECT_TRUE(as_before || after == migrated) << differences(after, before) << " /" << differences(after, migrated);

      // The next operation succeeds and ends where it should.
      FileOperations ops;
      if (as_before) {
        migrate(ops);
        EXPECT_EQ(differences(state(), migrated), "");
      } else {
        // A migration that died after it had cleared its record is complete: its own backup (the only
        // one, as the tree was reset) undoes it.
        const Json backups = to_json(list_codex_history_backups(f.locations(), keychain));
        EXPECT_EQ(backups.size(), 1u);
        if (backups.empty()) return -1;
        restore(ops, backups[0]["id"].get<std::string>());
        EXPECT_EQ(differences(state(), before), "");
      }
      if (::testing::Test::HasFailure()) return -1;
    }
  }

  CodexHomeFixture f;
  MemoryKeychain keychain;
  std::map<std::string, FileState> initial;
  std::map<std::string, FileState> migrated_files;
  HistoryState before;
  HistoryState migrated;
  std::string backup_id;
};

TEST_F(HistoryCrashTest, AMigrationKilledAtAnyStepIsUndoneAtTheNextStart) {
  const int steps = crash_at_every_step(initial, [&](FileOperations& ops) { migrate(ops); });
  EXPECT_GT(steps, 10);
  RecordProperty("migration_write_steps", steps);
  std::cout << "history migration: " << steps << " write steps\n";
}

TEST_F(HistoryCrashTest, ARestoreKilledAtAnyStepIsFinishedAtTheNextStart) {
  const int steps = crash_at_every_step(migrated_files, [&](FileOperations& ops) { restore(ops, backup_id); });
  EXPECT_GT(steps, 10);
  RecordProperty("restore_write_steps", steps);
  std::cout << "history restore: " << steps << " write steps\n";
}

// A folder sync that fails right after a rename fails the write although the file was replaced. When
// the operation then says it put everything back, every file must really be back, that one included.
TEST_F(HistoryCrashTest, AFailedFolderSyncAfterARenameIsUndoneWithTheRest) {
  struct Case {
    std::string name;
    const std::map<std::string, FileState>* start;
    const HistoryState* undone;
    std::function<void(FileOperations&)> operation;
    std::string undone_text;
  };
  const std::vector<Case> cases = {
      {"migration", &initial, &before, [&](FileOperations& ops) { migrate(ops); }, "已恢复写入前状态"},
      {"restore", &migrated_files, &migrated, [&](FileOperations& ops) { restore(ops, backup_id); }, "已回到恢复前状态"},
  };
  for (const Case& c : cases) {
    int undone_failures = 0;
    for (int fail_at = 1; fail_at < 200; ++fail_at) {
      SCOPED_TRACE(c.name + ": folder sync " + std::to_string(fail_at) + " fails");
      reset_tree(f.root(), *c.start);
      FailingFolderSync ops(fail_at);
      try {
        c.operation(ops);
        break;  // no folder sync left to fail
      } catch (const AppError& failure) {
        if (failure.display().find(c.undone_text) == std::string::npos) continue;
        ++undone_failures;
        EXPECT_EQ(differences(state(), *c.undone), "") << failure.display();
      }
    }
    EXPECT_GT(undone_failures, 0) << c.name;
  }
}

}  // namespace
}  // namespace orvane
