// A switch or a backup restore whose process dies at any of its write steps: the next start puts things
// back so that the user finds the tool's files as one set (all old or, once the change committed, all
// new), the database agreeing with them, the way back to the official login intact and nothing of ours
// left lying around; and the next operation works.
//
// Each run forks a child that performs the operation and ends itself with _exit() just before its N-th
// write step: every file-system call of the writes (directories, temporary file, data, sync, mode,
// rename, removal, directory sync) and every database commit. The parent then runs the start-up
// recovery on the same home and data directory and checks; N grows until the operation completes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/temporary_files.h"
#include "configuration/interrupted_changes.h"
#include "local_state/backup_master_key.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/official_connections.h"
#include "local_state/pending_change.h"
#include "support/switching_fixture.h"
#include "switching/activation.h"

namespace orvane {
namespace {

using testing::read_file;
using testing::SwitchingFixture;
using testing::write_file;

constexpr int kSwitchDied = 42;
constexpr int kSwitchCompleted = 0;

// Counts write steps and ends the process just before step `die_at`.
struct StepCounter {
  int die_at = 0;
  int steps = 0;
  void step() {
    if (++steps == die_at) ::_exit(kSwitchDied);
  }
};

class DyingSwitchOperations : public FileOperations {
 public:
  explicit DyingSwitchOperations(StepCounter& counter) : counter_(counter) {}

  void create_directories(const std::filesystem::path& dir) override {
    counter_.step();
    FileOperations::create_directories(dir);
  }
  void set_mode(const std::filesystem::path& path, mode_t mode) override {
    counter_.step();
    FileOperations::set_mode(path, mode);
  }
  UniqueFd create_new_file(const std::filesystem::path& path, mode_t mode) override {
    counter_.step();
    return FileOperations::create_new_file(path, mode);
  }
  void write_all(int fd, std::string_view bytes) override {
    counter_.step();
    FileOperations::write_all(fd, bytes);
  }
  void sync_file(int fd) override {
    counter_.step();
    FileOperations::sync_file(fd);
  }
  void set_file_mode(int fd, mode_t mode) override {
    counter_.step();
    FileOperations::set_file_mode(fd, mode);
  }
  void close_file(UniqueFd fd) override {
    counter_.step();
    FileOperations::close_file(std::move(fd));
  }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    counter_.step();
    FileOperations::rename(from, to);
  }
  void remove_file(const std::filesystem::path& path) override {
    counter_.step();
    FileOperations::remove_file(path);
  }
  void sync_directory(const std::filesystem::path& dir) override {
    counter_.step();
    FileOperations::sync_directory(dir);
  }

 private:
  StepCounter& counter_;
};

int before_commit(void* counter) {
  static_cast<StepCounter*>(counter)->step();
  return 0;
}

using FileSet = std::vector<std::optional<std::string>>;

FileSet tool_files(SwitchingFixture& f, Provider provider) {
  FileSet out;
  for (const auto& path : f.ctx.tools.make_adapter(provider)->managed_paths()) {
    std::error_code ec;
    out.push_back(std::filesystem::exists(path, ec) ? std::optional(read_file(path)) : std::nullopt);
  }
  return out;
}

// Every name in the folders an operation writes to (the tool's folder, a linked file's folder, the
// backups), so that a leftover of ours shows as a name too many.
std::vector<std::string> names_under(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::string> names;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      names.push_back(dir.filename().string() + "/" + e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Rows and settings with the times and backup ids (which differ from run to run) reduced to whether
// they are there.
std::string database_text(Database& db) {
  std::string out;
  for (const ConnectionRecord& c : list_connections(db)) {
    out += c.id + " " + std::string(stored_state_text(c)) + (c.last_activated_at ? " activated" : "") + "\n";
  }
  DatabaseLock lock = db.lock_database();
  Statement settings = lock.prepare("SELECT key, value FROM app_settings ORDER BY key");
  while (settings.step()) {
    const std::string key = settings.text(0);
    const bool varies = key.starts_with("activated_at:") || key.starts_with("official_baseline:");
    out += key + "=" + (varies ? "set" : settings.text(1)) + "\n";
  }
  return out;
}

struct Operation {
  std::string name;
  Provider provider;
  // In the parent: the user's files, connections, earlier switches.
  std::function<void(SwitchingFixture&)> arrange;
  // The operation that may die; run in the child, and again as "the next operation".
  std::function<void(SwitchingFixture&)> run;
  // Other folders the operation writes to (a linked file's folder).
  std::function<std::vector<std::filesystem::path>(SwitchingFixture&)> extra_dirs;
};

// What a run that nothing interrupts leaves: files before and after, the database after, and the files
// after switching back to the official login.
struct Reference {
  FileSet before;
  FileSet after;
  std::string database_before;
  std::string database_after;
  FileSet official_again;
};

std::vector<std::filesystem::path> written_dirs(SwitchingFixture& f, const Operation& op) {
  std::vector<std::filesystem::path> dirs{f.config_dir(op.provider), f.ctx.backups.backups_dir};
  if (op.extra_dirs) {
    for (const auto& d : op.extra_dirs(f)) dirs.push_back(d);
  }
  return dirs;
}

void prepare(SwitchingFixture& f, const Operation& op) {
  op.arrange(f);
  backup_master_key(*f.keychain);  // made once here: a key made by the child would die with it
}

Reference reference_run(const Operation& op) {
  SwitchingFixture f;
  prepare(f, op);
  Reference r;
  r.before = tool_files(f, op.provider);
  r.database_before = database_text(*f.db);
  op.run(f);
  r.after = tool_files(f, op.provider);
  r.database_after = database_text(*f.db);
  activate_connection_inner(f.ctx, official_connection_id(op.provider));
  r.official_again = tool_files(f, op.provider);
  return r;
}

// Runs the operation in a child that dies before write step `die_at`; answers whether it completed.
bool run_until_step(SwitchingFixture& f, const Operation& op, int die_at) {
  const std::filesystem::path db_file = f.dir.path() / "zelk-desktop.sqlite3";
  f.ctx.backups.db = nullptr;
  f.db.reset();  // a database connection must not cross a fork
  const pid_t child = ::fork();
  if (child == 0) {
    StepCounter counter{die_at};
    DyingSwitchOperations ops(counter);
    try {
      f.db = Database::open(db_file);
      f.ctx.backups.db = f.db.get();
      f.ctx.backups.ops = &ops;
      sqlite3_commit_hook(f.db->lock_database().handle(), before_commit, &counter);
      op.run(f);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(kSwitchCompleted);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  f.db = Database::open(db_file);
  f.ctx.backups.db = f.db.get();
  EXPECT_TRUE(WIFEXITED(status)) << op.name << " step " << die_at;
  const int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == kSwitchDied || code == kSwitchCompleted) << op.name << " step " << die_at << " exit " << code;
  return code == kSwitchCompleted;
}

// Returns the number of write steps of the operation.
int crash_at_every_step(const Operation& op) {
  const Reference ref = reference_run(op);
  EXPECT_NE(ref.before, ref.after) << op.name;
  for (int step = 1; step < 200; ++step) {
    SwitchingFixture f;
    prepare(f, op);
    const std::vector<std::string> names_before = names_under(written_dirs(f, op));
    const bool completed = run_until_step(f, op, step);
    const std::string where = op.name + (completed ? " completed" : " died before step " + std::to_string(step));

    // What start-up does.
    for (const auto& dir : written_dirs(f, op)) remove_stale_temporaries(dir, std::chrono::system_clock::now());
    undo_interrupted_changes(f.ctx.backups, f.locks);
    remove_backup_files_without_row(f.ctx.backups, std::filesystem::file_time_type::clock::now());

    EXPECT_EQ(tool_files(f, op.provider), completed ? ref.after : ref.before) << where;
    EXPECT_EQ(database_text(*f.db), completed ? ref.database_after : ref.database_before) << where;
    EXPECT_TRUE(pending_changes(*f.db).empty()) << where;
    // Nothing of ours is left: the same names as before, plus the backups that have their rows.
    std::vector<std::string> expected_names = names_before;
    for (const BackupEntry& b : list_backups(*f.db)) {
      const std::string name = "backups/" + std::filesystem::path(b.path).filename().string();
      if (std::find(names_before.begin(), names_before.end(), name) == names_before.end()) {
        expected_names.push_back(name);
      }
    }
    for (const auto& name : names_under({f.config_dir(op.provider)})) {
      // A file the operation creates (a first .env) is one of the tool's files, not a leftover.
      if (std::find(expected_names.begin(), expected_names.end(), name) == expected_names.end() && completed) {
        expected_names.push_back(name);
      }
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_under(written_dirs(f, op)), expected_names) << where;

    // The next operation works, and the way back to the official login still leads to what the
    // uninterrupted run gets.
    op.run(f);
    EXPECT_EQ(tool_files(f, op.provider), ref.after) << where;
    activate_connection_inner(f.ctx, official_connection_id(op.provider));
    EXPECT_EQ(tool_files(f, op.provider), ref.official_again) << where;

    if (completed) return step - 1;
  }
  ADD_FAILURE() << op.name << " never completed";
  return 0;
}

constexpr const char* kPlainOfficialCodex = R"(# my codex setup
model = "o3"
model_reasoning_effort = "medium"
approval_policy = "on-request"
)";

Operation codex_switch() {
  return {"codex switch", Provider::Codex,
          [](SwitchingFixture& f) {
            write_file(f.codex_config(), kPlainOfficialCodex);
            ::chmod(f.codex_config().c_str(), 0644);
            write_file(f.config_dir(Provider::Codex) / "auth.json", testing::kCodexChatgptAuth);
            f.add_connection("A", Provider::Codex, 11, "gpt-5", "high");
          },
          [](SwitchingFixture& f) { activate_connection_inner(f.ctx, "A"); }, nullptr};
}

Operation claude_linked_switch() {
  return {"claude switch through a linked settings.json", Provider::Claude,
          [](SwitchingFixture& f) {
            const auto linked = f.dir.path() / "dotfiles" / "claude-settings.json";
            write_file(linked, "{\n  \"theme\": \"dark\"\n}\n");
            ::chmod(linked.c_str(), 0644);
            std::filesystem::create_directories(f.config_dir(Provider::Claude));
            std::filesystem::create_symlink(linked, f.config_dir(Provider::Claude) / "settings.json");
            write_file(f.config_dir(Provider::Claude) / ".credentials.json",
                       R"({"claudeAiOauth":{"accessToken":"oauth-token"}})");
            f.add_connection("C", Provider::Claude, 21, "claude-sonnet");
          },
          [](SwitchingFixture& f) { activate_connection_inner(f.ctx, "C"); },
          [](SwitchingFixture& f) { return std::vector<std::filesystem::path>{f.dir.path() / "dotfiles"}; }};
}

void arrange_gemini(SwitchingFixture& f) {
  write_file(f.config_dir(Provider::Gemini) / "settings.json",
             "{\n  \"security\": {\n    \"auth\": {\n      \"selectedType\": \"oauth-personal\"\n    }\n  }\n}\n");
  write_file(f.config_dir(Provider::Gemini) / ".env", "# mine\nTHEME=dark\n");
  write_file(f.config_dir(Provider::Gemini) / "oauth_creds.json", R"({"access_token":"oauth"})");
  f.add_connection("G", Provider::Gemini, 31, "gemini-2.5-pro");
}

Operation gemini_switch() {
  return {"gemini switch", Provider::Gemini, arrange_gemini,
          [](SwitchingFixture& f) { activate_connection_inner(f.ctx, "G"); }, nullptr};
}

// The official files are backed up, the tool switched to a managed connection, and the backup restored.
Operation gemini_restore() {
  return {"gemini configuration restore", Provider::Gemini,
          [](SwitchingFixture& f) {
            arrange_gemini(f);
            create_config_backup_file(f.ctx.backups, f.locks.of(Provider::Gemini).hold(), std::string("official:gemini"),
                                      "Google Official");
            activate_connection_inner(f.ctx, "G");
          },
          [](SwitchingFixture& f) {
            std::optional<std::string> official_backup;
            for (const BackupEntry& b : list_backups(*f.db)) {
              if (b.connection_id == "official:gemini") official_backup = b.id;
            }
            restore_backup(f.ctx.backups, *official_backup);
          },
          nullptr};
}

TEST(InterruptedChangeTest, EveryWriteStepOfASwitchOrRestore) {
  for (const Operation& op : {codex_switch(), claude_linked_switch(), gemini_switch(), gemini_restore()}) {
    const int steps = crash_at_every_step(op);
    EXPECT_GT(steps, 10) << op.name;
    std::printf("%s: %d write steps\n", op.name.c_str(), steps);
  }
}

}  // namespace
}  // namespace orvane
