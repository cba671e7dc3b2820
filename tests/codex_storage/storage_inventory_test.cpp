#include "codex_storage/storage_inventory.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "app/commands/storage_json.h"
#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "base/uuid.h"
#include "codex_storage/session_files.h"
#include "support/codex_home_fixture.h"
#include "support/fake_codex.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::session_meta_line;
using testing::sqlite_exec;
using testing::TempDir;
using testing::write_file;

const std::string kA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kC = "cccccccc-0000-4000-8000-000000000003";
const std::string kD = "dddddddd-0000-4000-8000-000000000004";
const std::string kE = "eeeeeeee-0000-4000-8000-000000000005";

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void set_mtime(const fs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class StorageInventoryTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir.path() / ".codex"; }
  CodexStorageContext context(std::vector<std::string> candidates = {}) const {
    CodexStorageContext c;
    c.codex_running = [] { return false; };
    c.cli_candidates = std::move(candidates);
    return c;
  }
  TempDir dir;
};

TEST_F(StorageInventoryTest, SessionsTakeTitlesIdsTimesAndSizesFromFilesAndThreads) {
  const fs::path db = home() / "state_5.sqlite";
  fs::create_directories(home() / "sqlite");
  const std::string long_title = std::string(100, 'x') + "\n" + std::string(100, 'y');
  sqlite_exec(db,
              "CREATE TABLE threads (id TEXT, name TEXT, title TEXT, cwd TEXT, updated_at_ms INTEGER, updated_at);"
              "INSERT INTO threads VALUES ('" + kA + "', '   ', 'Fix the build', '/work/a', 1700000000000, 5);"
              "INSERT INTO threads VALUES ('" + kB + "', NULL, '', NULL, NULL, ' 2024-05-06T07:08:09Z ');"
              "INSERT INTO threads VALUES ('" + kC + "', '" + long_title + "', 'unused', '', NULL, 1700000000);"
              "INSERT INTO threads VALUES ('not-a-uuid', 'skipped', NULL, NULL, 1, 1);");
  // A second database, later in path order, knows D under an upper-case id and without a cwd column.
  sqlite_exec(home() / "sqlite/state_9.sqlite",
              "CREATE TABLE threads (id TEXT, title TEXT, updated_at_ms TEXT);"
              "INSERT INTO threads VALUES ('" + upper(kD) + "', 'From the second database', ' 1800000000000 ');");
  // Databases without a usable threads table are passed over quietly.
  sqlite_exec(home() / "state_2.sqlite", "CREATE TABLE other (id TEXT);");
  sqlite_exec(home() / "state_3.sqlite", "CREATE TABLE threads (name TEXT);");

  const fs::path sessions = home() / "sessions/2025/01/02";
  write_file(sessions / ("rollout-2025-01-02T00-00-00-" + kA + ".jsonl"),
             session_meta_line(kA, "", "/payload/a") + "\n{\"type\":\"event\"}\n");
  // No session_meta line: the id comes from the rightmost UUID of the file name.
  write_file(sessions / ("rollout-2025-01-02T00-00-00-" + kB + ".jsonl"), "not json\n{\"type\":\"event\"}\n");
  // The payload's id wins over the name; a line that is not JSON before it is passed over.
  write_file(sessions / "renamed.jsonl", "garbage\r\n" + session_meta_line(upper(kD), "", "/payload/d") + "\r\n");
  const fs::path e_file = sessions / ("rollout-" + kE + ".jsonl");
  write_file(e_file, "{}\n");
  set_mtime(e_file, 1600000000);
  write_file(sessions / "notes.jsonl", "{\"type\":\"event\"}\n");
  write_file(sessions / "readme.txt", "0123456789");
  fs::create_symlink(sessions / ("rollout-2025-01-02T00-00-00-" + kA + ".jsonl"), sessions / "link.jsonl");
  write_file(home() / "archived_sessions" / ("rollout-2025-01-01T00-00-00-" + kC + ".jsonl"),
             session_meta_line(kC, "", "/payload/c") + "\n");

  uint64_t active_bytes = 0;
  for (const auto& entry : fs::directory_iterator(sessions)) {
    if (entry.is_regular_file() && !entry.is_symlink()) active_bytes += entry.file_size();
  }
  CodexStorageContext c = context();
  c.codex_running = [] { return true; };
  const CodexStorageInventory inventory = build_storage_inventory(home(), c);

  std::vector<std::string> order;
  for (const auto& s : inventory.sessions) order.push_back(s.id);
  // D (2027), B (2024), then A and C at the same instant by id, E by its modification time (2020).
  EXPECT_EQ(order, (std::vector<std::string>{kD, kB, kA, kC, kE}));
  const auto& d = inventory.sessions[0];
  EXPECT_EQ(d.title, "From the second database");
  EXPECT_EQ(d.project_path, "/payload/d");
  EXPECT_EQ(d.updated_at, "2027-01-15T08:00:00+00:00");
  const auto& b = inventory.sessions[1];
  EXPECT_EQ(b.title, "会话 bbbbbbbb");
  EXPECT_EQ(b.project_path, std::nullopt);
  EXPECT_EQ(b.updated_at, "2024-05-06T07:08:09+00:00");
  const auto& a = inventory.sessions[2];
  EXPECT_EQ(a.title, "Fix the build");
  EXPECT_EQ(a.project_path, "/work/a");
  EXPECT_EQ(a.updated_at, "2023-11-14T22:13:20+00:00");
  EXPECT_FALSE(a.archived);
  EXPECT_EQ(a.size_bytes, fs::file_size(sessions / ("rollout-2025-01-02T00-00-00-" + kA + ".jsonl")));
  const auto& cc = inventory.sessions[3];
  EXPECT_EQ(cc.title, std::string(100, 'x') + std::string(60, 'y'));
  EXPECT_EQ(cc.project_path, "/payload/c");
  EXPECT_EQ(cc.updated_at, "2023-11-14T22:13:20+00:00");
  EXPECT_TRUE(cc.archived);
  const auto& e = inventory.sessions[4];
  EXPECT_EQ(e.title, "会话 eeeeeeee");
  EXPECT_EQ(e.updated_at, "2020-09-13T12:26:40+00:00");

  EXPECT_EQ(inventory.active_bytes, active_bytes);
  EXPECT_EQ(inventory.archived_bytes, cc.size_bytes);
  EXPECT_EQ(inventory.warnings, (std::vector<std::string>{"已跳过无法识别 ID 的会话文件：notes.jsonl"}));
  EXPECT_TRUE(inventory.codex_running);
  EXPECT_FALSE(inventory.cli_available);
  EXPECT_EQ(inventory.cli_version, std::nullopt);

  const Json json = parse_json(inventory_page_text(inventory));
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"scannedAt", "codexRunning", "cliAvailable", "cliVersion", "activeBytes",
                                            "archivedBytes", "sessions", "cacheTargets", "warnings"}));
  keys.clear();
  for (auto it = json["sessions"][1].begin(); it != json["sessions"][1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "projectPath", "updatedAt", "sizeBytes", "archived"}));
  EXPECT_TRUE(json["sessions"][1]["projectPath"].is_null());
}

// The page's text is written straight, byte for byte what the bridge prints of the same JSON tree:
// escapes, text beyond ASCII, nulls, the largest numbers, and bytes that are not UTF-8 replaced.
TEST(StoragePageTextTest, IsWhatTheBridgePrintsOfTheSameTree) {
  CodexStorageInventory inventory;
  inventory.scanned_at = "2026-01-02T03:04:05+00:00";
  inventory.codex_running = true;
  inventory.cli_version = "codex-cli \"9\" \\ 中文 😀";
  inventory.active_bytes = std::numeric_limits<uint64_t>::max();
  inventory.archived_bytes = 0;
  inventory.sessions.push_back({kA, "line\nfeed\ttab\x01\x1f\x7f quote\" slash/ 会话", "/项目/a b", "2026-01-01T00:00:00+00:00",
                                12345, false});
  inventory.sessions.push_back({kB, "会话 bbbbbbbb", std::nullopt, "1970-01-01T00:00:00+00:00", 0, true});
  inventory.cache_targets.push_back({"app-cache", "应用", "说明：\"x\"", "cache", 7, 2});
  inventory.warnings = {"无法读取会话文件信息：bad \xFF byte", "second"};

  Json sessions = Json::array();
  for (const auto& s : inventory.sessions) {
    sessions.push_back({{"id", s.id}, {"title", s.title},
                        {"projectPath", s.project_path ? Json(*s.project_path) : Json(nullptr)},
                        {"updatedAt", s.updated_at}, {"sizeBytes", s.size_bytes}, {"archived", s.archived}});
  }
  Json targets = Json::array();
  for (const auto& t : inventory.cache_targets) {
    targets.push_back({{"id", t.id}, {"label", t.label}, {"description", t.description}, {"kind", t.kind},
                       {"sizeBytes", t.size_bytes}, {"fileCount", t.file_count}});
  }
  const Json tree = {{"scannedAt", inventory.scanned_at}, {"codexRunning", inventory.codex_running},
                     {"cliAvailable", inventory.cli_available}, {"cliVersion", *inventory.cli_version},
                     {"activeBytes", inventory.active_bytes}, {"archivedBytes", inventory.archived_bytes},
                     {"sessions", sessions}, {"cacheTargets", targets}, {"warnings", inventory.warnings}};
  EXPECT_EQ(inventory_page_text(inventory), tree.dump(-1, ' ', false, Json::error_handler_t::replace));

  CodexStorageInventory empty;
  EXPECT_EQ(inventory_page_text(empty),
            R"({"scannedAt":"","codexRunning":false,"cliAvailable":false,"cliVersion":null,"activeBytes":0,)"
            R"("archivedBytes":0,"sessions":[],"cacheTargets":[],"warnings":[]})");
}

TEST_F(StorageInventoryTest, TheWalkCountsRegularFilesOnlyAndNeverBlocksOrFollowsALink) {
  const fs::path sessions = home() / "sessions";
  const fs::path day = sessions / "2025/03/04";
  write_file(day / ("rollout-" + kA + ".jsonl"), session_meta_line(kA, "", "/a") + "\n");
  // A name that is all extension is a hidden file without one: its bytes count, it is no session.
  write_file(day / ".jsonl", session_meta_line(kB, "", "/b") + "\n");
  // A FIFO with a session's name is neither opened (that would wait for a writer) nor counted.
  ASSERT_EQ(::mkfifo((day / ("rollout-" + kC + ".jsonl")).c_str(), 0600), 0);
  // A linked session file and a linked directory are passed over.
  const fs::path outside = dir.path() / "outside";
  write_file(outside / ("rollout-" + kD + ".jsonl"), session_meta_line(kD, "", "/d") + "\n");
  fs::create_symlink(outside / ("rollout-" + kD + ".jsonl"), day / ("rollout-" + kD + ".jsonl"));
  fs::create_symlink(outside, sessions / "linked");
  // An archive folder that is itself a link is no archive.
  fs::create_symlink(outside, home() / "archived_sessions");

  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  ASSERT_EQ(inventory.sessions.size(), 1u);
  EXPECT_EQ(inventory.sessions[0].id, kA);
  EXPECT_EQ(inventory.sessions[0].project_path, "/a");
  EXPECT_EQ(inventory.active_bytes,
            fs::file_size(day / ("rollout-" + kA + ".jsonl")) + fs::file_size(day / ".jsonl"));
  EXPECT_EQ(inventory.archived_bytes, 0u);
  EXPECT_TRUE(inventory.warnings.empty());
}

TEST_F(StorageInventoryTest, SessionsAreNewestFirstThenByIdThenInTheOrderFound) {
  const struct {
    std::string id;
    const char* folder;
    time_t modified;
  } files[] = {{kC, "sessions/a", 300}, {kA, "sessions/b", 100}, {kE, "sessions/a", 300},
               {kB, "sessions", 200},   {kD, "sessions/b", 100}, {kE, "archived_sessions", 300}};
  for (const auto& f : files) {
    const fs::path file = home() / f.folder / ("rollout-" + f.id + ".jsonl");
    write_file(file, "{}\n");
    set_mtime(file, f.modified);
  }
  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  std::vector<std::pair<std::string, bool>> order;
  for (const auto& s : inventory.sessions) order.emplace_back(s.id, s.archived);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, bool>>{
                       {kC, false}, {kE, false}, {kE, true}, {kB, false}, {kA, false}, {kD, false}}));
}

// The files of a large home are read on several threads; what they give still comes out in the order
// the walk found them, as one thread reading each file in turn gives it: sessions of one id and one
// time (told apart by their folders) and the warnings of files without an id, spread over folders and
// more files than the readers hold queued.
TEST_F(StorageInventoryTest, ManyFilesReadBesideTheWalkKeepTheOrderFound) {
  for (int folder = 0; folder < 6; ++folder) {
    for (int n = 0; n < 60; ++n) {
      const std::string name = std::to_string(folder) + "-" + std::to_string(n);
      const fs::path where = home() / (folder < 4 ? "sessions" : "archived_sessions") / std::to_string(folder % 3) /
                             std::to_string(folder);
      const fs::path file = where / (n % 7 == 3 ? "unnamed-" + name + ".jsonl" : "rollout-" + name + ".jsonl");
      write_file(file, n % 7 == 3 ? "{}\n" : session_meta_line(kA, "", "/" + name) + "\n");
      set_mtime(file, 1000);
    }
  }
  std::vector<std::string> expected_warnings;
  std::vector<std::string> expected_paths;
  for (const bool archived : {false, true}) {
    const SessionDirectoryScan one_by_one = scan_session_directory(
        home() / (archived ? "archived_sessions" : "sessions"), archived, ThreadIndex(), expected_warnings);
    for (const auto& session : one_by_one.sessions) expected_paths.push_back(session.project_path.value_or(""));
  }
  ASSERT_EQ(expected_paths.size(), 6u * 60 - 6u * 9);
  ASSERT_EQ(expected_warnings.size(), 6u * 9);

  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  std::vector<std::string> paths;
  for (const auto& session : inventory.sessions) paths.push_back(session.project_path.value_or(""));
  EXPECT_EQ(paths, expected_paths);
  EXPECT_EQ(inventory.warnings, expected_warnings);
}

// While it lives, this thread gives up the right to pass over file permissions (the superuser's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so that a folder or file with mode 0 refuses it as it
// refuses any user; the tests may run as root. Capabilities belong to the thread, and the scan runs on
// the calling one. Giving them up and taking them back within the permitted set needs no privilege.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) reduced[cap / 32].effective &= ~(1u << (cap % 32));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutPermissionOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

TEST_F(StorageInventoryTest, ASessionsFolderThatCannotBeListedFailsTheScan) {
  const WithoutPermissionOverride unprivileged;
  ASSERT_TRUE(unprivileged.active()) << "the thread's capabilities could not be set";
  const fs::path day = home() / "sessions/2025/03/04";
  write_file(day / ("rollout-" + kA + ".jsonl"), session_meta_line(kA, "") + "\n");
  ASSERT_EQ(::chmod(day.c_str(), 0), 0);
  EXPECT_THROW(build_storage_inventory(home(), context()), AppError);
  ASSERT_EQ(::chmod(day.c_str(), 0700), 0);
  // A session file that cannot be read is still listed, by the id its name gives.
  ASSERT_EQ(::chmod((day / ("rollout-" + kA + ".jsonl")).c_str(), 0), 0);
  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  ASSERT_EQ(inventory.sessions.size(), 1u);
  EXPECT_EQ(inventory.sessions[0].id, kA);
  EXPECT_EQ(inventory.sessions[0].project_path, std::nullopt);
}

TEST_F(StorageInventoryTest, AnUnreadableDatabaseIsAWarningAndAMissingHomeIsEmpty) {
  write_file(home() / "state_1.sqlite", std::string(4096, 'n'));
  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  ASSERT_EQ(inventory.warnings.size(), 1u);
  EXPECT_TRUE(inventory.warnings[0].starts_with("会话索引 state_1.sqlite 读取失败：")) << inventory.warnings[0];

  const CodexStorageInventory empty = build_storage_inventory(dir.path() / "missing", context());
  EXPECT_TRUE(empty.sessions.empty());
  EXPECT_EQ(empty.active_bytes, 0u);
  ASSERT_EQ(empty.cache_targets.size(), 4u);
  for (const auto& target : empty.cache_targets) EXPECT_EQ(target.size_bytes, 0u) << target.id;
}

TEST_F(StorageInventoryTest, CacheTargetsCountLinksAsEmptyFilesAndNeverLookBehindThem) {
  write_file(home() / "cache/a.bin", std::string(100, 'a'));
  write_file(home() / "cache/deep/b.bin", std::string(50, 'b'));
  const fs::path outside = dir.path() / "outside";
  write_file(outside / "arg0", std::string(1000, 'o'));
  write_file(outside / "big", std::string(3000, 'o'));
  fs::create_symlink(outside / "big", home() / "cache/link");
  fs::create_symlink(outside, home() / "tmp");  // tmp/arg0 lies behind a linked directory
  write_file(home() / "logs_2.sqlite", "1234567");
  write_file(home() / "sqlite/logs_2.sqlite-wal", "12345");

  const CodexStorageInventory inventory = build_storage_inventory(home(), context());
  ASSERT_EQ(inventory.cache_targets.size(), 4u);
  const auto& app = inventory.cache_targets[0];
  EXPECT_EQ(app.id, "app-cache");
  EXPECT_EQ(app.label, "应用与模型索引缓存");
  EXPECT_EQ(app.kind, "cache");
  EXPECT_EQ(app.size_bytes, 150u);
  EXPECT_EQ(app.file_count, 3u);
  EXPECT_EQ(inventory.cache_targets[1].id, "plugin-temporary");
  EXPECT_EQ(inventory.cache_targets[1].file_count, 0u);
  EXPECT_EQ(inventory.cache_targets[2].id, "argument-temporary");
  EXPECT_EQ(inventory.cache_targets[2].size_bytes, 0u);
  EXPECT_EQ(inventory.cache_targets[2].file_count, 0u);
  EXPECT_EQ(inventory.cache_targets[3].id, "runtime-logs");
  EXPECT_EQ(inventory.cache_targets[3].size_bytes, 12u);
  EXPECT_EQ(inventory.cache_targets[3].file_count, 2u);
}

TEST_F(StorageInventoryTest, TheFirstProgramThatAnswersIsTheCli) {
  testing::FakeCodex fake(dir.path());
  write_file(dir.path() / "failing", "#!/bin/sh\necho 'codex 0.0.0'\nexit 1\n");
  ::chmod((dir.path() / "failing").c_str(), 0755);
  const auto cli = probe_codex_cli({"/nonexistent/codex", (dir.path() / "failing").string(), fake.program()},
                                   std::chrono::seconds(30));
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ(cli->program, fake.program());
  EXPECT_EQ(cli->version, "codex-cli 9.9.9");

  const CodexStorageInventory found = build_storage_inventory(home(), context({fake.program()}));
  EXPECT_TRUE(found.cli_available);
  EXPECT_EQ(found.cli_version, "codex-cli 9.9.9");
  // A program that answers with nothing is available without a version.
  fake.on("--version", "exit 0\n");
  EXPECT_EQ(probe_codex_cli({fake.program()}, std::chrono::seconds(30))->version, std::nullopt);
  EXPECT_EQ(probe_codex_cli({"/nonexistent/codex"}, std::chrono::seconds(30)), std::nullopt);
}

// The running check and the program probe wait on child processes; the sessions are walked meanwhile.
// Here both children answer only once the walk has opened the sessions folder: run before the walk or
// after it, the check would wait in vain and say "running", and the probe's program would fail.
TEST_F(StorageInventoryTest, TheChildProcessesAreWaitedForBesideTheWalk) {
  write_file(home() / "sessions" / ("rollout-" + kA + ".jsonl"), session_meta_line(kA, "", "/p") + "\n");
  const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(notify, 0);
  ASSERT_GE(::inotify_add_watch(notify, (home() / "sessions").c_str(), IN_OPEN), 0);
  const fs::path walked = dir.path() / "walked";
  testing::FakeCodex fake(dir.path());
  fake.on("--version", "i=0; while [ ! -e '" + walked.string() +
                           "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n[ -e '" + walked.string() +
                           "' ] || exit 1\n");
  CodexStorageContext waiting = context({fake.program()});
  waiting.codex_running = [&] {
    pollfd opened{notify, POLLIN, 0};
    const bool seen = ::poll(&opened, 1, 30'000) > 0;
    if (seen) write_file(walked, "");
    return !seen;
  };
  const CodexStorageInventory inventory = build_storage_inventory(home(), waiting);
  ::close(notify);
  EXPECT_FALSE(inventory.codex_running);
  EXPECT_TRUE(inventory.cli_available);
  ASSERT_EQ(inventory.sessions.size(), 1u);
}

// The machine's running check is a child process of its own: started before the walk opens anything
// and answered once the rest is done, with no thread of its own; the thread-run check is not asked.
TEST_F(StorageInventoryTest, ARunningCheckStartedAsAProcessIsAnsweredAfterTheWalk) {
  write_file(home() / "sessions" / ("rollout-" + kA + ".jsonl"), session_meta_line(kA, "", "/p") + "\n");
  const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(notify, 0);
  ASSERT_GE(::inotify_add_watch(notify, (home() / "sessions").c_str(), IN_OPEN), 0);
  const auto walked = [&] {
    pollfd opened{notify, POLLIN, 0};
    return ::poll(&opened, 1, 0) > 0;
  };
  std::vector<std::string> events;
  CodexStorageContext started = context();
  started.codex_running = [] {
    ADD_FAILURE() << "the thread-run check was asked";
    return false;
  };
  started.start_codex_running = [&] {
    events.push_back(walked() ? "started after the walk" : "started");
    return std::function<bool()>([&] {
      events.push_back(walked() ? "answered" : "answered before the walk");
      return true;
    });
  };
  const CodexStorageInventory inventory = build_storage_inventory(home(), started);
  ::close(notify);
  EXPECT_TRUE(inventory.codex_running);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "answered"}));
  ASSERT_EQ(inventory.sessions.size(), 1u);
}

// Places where no program could start (nothing there, a folder, a file that is not executable) are
// passed over without a child process; a bare name is looked for along the search path.
TEST_F(StorageInventoryTest, CandidatesThatCannotStartArePassedOverAndABareNameIsSought) {
  const testing::FakeCodex fake(dir.path() / "bin");
  const fs::path plain = dir.path() / "plain";
  write_file(plain / "codex", "#!/bin/sh\necho plain\n");
  ::chmod((plain / "codex").c_str(), 0644);
  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder / "codex");
  const auto probed = probe_codex_cli(
      {(plain / "codex").string(), (folder / "codex").string(), "/nonexistent/codex", fake.program()},
      std::chrono::seconds(30));
  ASSERT_TRUE(probed.has_value());
  EXPECT_EQ(probed->program, fake.program());
  EXPECT_EQ(probed->version, "codex-cli 9.9.9");

  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  ::setenv("PATH", (plain.string() + "::" + folder.string() + ":" + (dir.path() / "bin").string()).c_str(), 1);
  const auto on_path = probe_codex_cli({"codex"}, std::chrono::seconds(30));
  ::setenv("PATH", (plain.string() + ":" + folder.string()).c_str(), 1);
  const auto not_on_path = probe_codex_cli({"codex"}, std::chrono::seconds(30));
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_TRUE(on_path.has_value());
  EXPECT_EQ(on_path->program, "codex");
  EXPECT_EQ(on_path->version, "codex-cli 9.9.9");
  EXPECT_EQ(not_on_path, std::nullopt);
}

// A program that hangs is given up at the probe's deadline; the scan answers without it.
TEST_F(StorageInventoryTest, AHungProgramIsBoundedByTheProbeDeadline) {
  testing::FakeCodex fake(dir.path());
  fake.on("--version", "exec sleep 300\n");
  CodexStorageContext hung = context({fake.program()});
  hung.probe_time_limit = std::chrono::milliseconds(500);
  const auto start = std::chrono::steady_clock::now();
  const CodexStorageInventory inventory = build_storage_inventory(home(), hung);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(inventory.cli_available);
}

// Version output is shown in one line of the page: its first line with something printable in it,
// without control characters, escape sequences or invisible formatting characters.
TEST_F(StorageInventoryTest, TheVersionIsFilteredLikeOtherProgramOutput) {
  testing::FakeCodex fake(dir.path());
  struct Case {
    const char* printed;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"codex-cli\\0001.2\\036.3\\r\\nsecond line\\n", "codex-cli1.2.3"},
      {"\\r\\n \\001\\n  codex-cli 0.9 \\r\\n", "codex-cli 0.9"},
      {"\\033[1mcodex\\033[0m", "codex"},
      {"\\033[2J\\033[31mcodex-cli\\033[0m 1.2.3\\n", "codex-cli 1.2.3"},
      {"\\342\\200\\256codex-cli\\342\\200\\213 1.2.3\\357\\273\\277\\n", "codex-cli 1.2.3"},
      {"\\000\\r\\n", std::nullopt},
  };
  for (const auto& c : cases) {
    fake.on("--version", std::string("printf '") + c.printed + "'; exit 0\n");
    const auto cli = probe_codex_cli({fake.program()}, std::chrono::seconds(30));
    ASSERT_TRUE(cli.has_value()) << c.printed;
    EXPECT_EQ(cli->version, c.version) << c.printed;
  }
}

// The places share one deadline: a program that hangs is waited for once, the places after it are not
// tried, and the scan says that the program did not answer in time.
TEST_F(StorageInventoryTest, AProgramThatDoesNotAnswerInTimeIsNamedAndWaitedForOnce) {
  testing::FakeCodex hung(dir.path() / "hung");
  hung.on("--version", "exec sleep 300\n");
  testing::FakeCodex later(dir.path() / "later");
  CodexStorageContext c = context({hung.program(), later.program()});
  c.probe_time_limit = std::chrono::seconds(1);
  const CodexStorageInventory inventory = build_storage_inventory(home(), c);
  EXPECT_FALSE(inventory.cli_available);
  EXPECT_TRUE(later.calls().empty());
  EXPECT_EQ(inventory.warnings,
            (std::vector<std::string>{"Codex CLI（" + hung.program() + "）在 1 秒内没有回应版本查询，已停止等待"}));
}

// A program that prints its version and ends while something it started keeps its output open is
// answered at once, not given up at the deadline.
TEST_F(StorageInventoryTest, AProgramWhoseChildHoldsItsOutputStillAnswers) {
  testing::FakeCodex fake(dir.path());
  fake.on("--version", "sleep 300 &\n");
  CodexStorageContext c = context({fake.program()});
  c.probe_time_limit = std::chrono::seconds(20);
  const auto start = std::chrono::steady_clock::now();
  const CodexStorageInventory inventory = build_storage_inventory(home(), c);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(inventory.cli_available);
  EXPECT_EQ(inventory.cli_version, "codex-cli 9.9.9");
  EXPECT_TRUE(inventory.warnings.empty());
}

// The scan's own version probe runs while the running check looks: the program the app started is
// not the user's Codex, however long it takes to answer; the same program started by the user is.
// (A name of the test's own stands in for "codex", so that other tests' programs cannot answer.)
TEST_F(StorageInventoryTest, TheScansOwnProbeDoesNotCountAsCodexRunning) {
  const std::string name = "orvprb" + std::to_string(::getpid() % 100000);
  const fs::path program = dir.path() / "bin" / name;
  write_file(program,
             "#!/bin/sh\n[ \"$1\" = --version ] && { sleep 0.5; echo 'codex-cli 9.9.9'; exit 0; }\n"
             "while :; do sleep 0.2; done\n");
  ::chmod(program.c_str(), 0755);
  struct Check {
    const char* name;
    CodexStorageContext context;
  };
  std::vector<Check> checks = {{"check on a thread", context({program.string()})},
                               {"check as a process", context({program.string()})}};
  checks[0].context.codex_running = [&] { return process_name_running(name); };
  checks[1].context.start_codex_running = [&] {
    auto started = std::make_shared<StartedRunningCheck>(start_process_name_check(name));
    return std::function<bool()>([started] { return started->answer(); });
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.name);
    for (int round = 0; round < 3; ++round) {
      const CodexStorageInventory inventory = build_storage_inventory(home(), check.context);
      EXPECT_TRUE(inventory.cli_available);
      EXPECT_FALSE(inventory.codex_running);
    }
    const pid_t users = testing::start_outside({program.string(), "serve"});
    EXPECT_TRUE(testing::wait_until([&] { return build_storage_inventory(home(), check.context).codex_running; }));
    ::kill(users, SIGKILL);
  }
}

TEST(CodexCliCandidatesTest, PlacesInOrderEachOnce) {
  const auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "NPM_CONFIG_PREFIX") return "/opt/npm";
    return std::nullopt;
  };
  EXPECT_EQ(codex_cli_candidates(fs::path("/h"), env),
            (std::vector<std::string>{"codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/h/.local/bin/codex",
                                      "/h/.volta/bin/codex", "/h/.npm-global/bin/codex", "/usr/bin/codex",
                                      "/opt/npm/bin/codex"}));
  // The prefix of ~/.npmrc when the environment names none; one that repeats a place is tried once.
  TempDir home;
  write_file(home / ".npmrc", "; comment\nprefix = ~/.npm-global\n");
  const auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  const auto listed = codex_cli_candidates(home.path(), none);
  EXPECT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed.back(), "/usr/bin/codex");
  write_file(home / ".npmrc", "prefix=${HOME}/.npm-packages\n");
  EXPECT_EQ(codex_cli_candidates(home.path(), none).back(), (home.path() / ".npm-packages/bin/codex").string());
  EXPECT_EQ(codex_cli_candidates(std::nullopt, none),
            (std::vector<std::string>{"codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex"}));
}

TEST(SessionHeadTest, OnlyTheHeadOfAFileIsRead) {
  TempDir dir;
  // A session_meta line beyond the first 2 MiB is never reached.
  write_file(dir / "late.jsonl", std::string(3 * 1024 * 1024, 'x') + "\n" + session_meta_line(kA, "") + "\n");
  EXPECT_EQ(read_session_head(dir / "late.jsonl").id, std::nullopt);
  // Invalid UTF-8 ends the reading.
  write_file(dir / "bad.jsonl", "\xff\xfe\n" + session_meta_line(kA, "") + "\n");
  EXPECT_EQ(read_session_head(dir / "bad.jsonl").id, std::nullopt);
  // A payload id that is not a UUID still ends the reading; the name then decides.
  write_file(dir / ("x-" + kB + ".jsonl"), session_meta_line("nope", "") + "\n" + session_meta_line(kA, "") + "\n");
  EXPECT_EQ(read_session_head(dir / ("x-" + kB + ".jsonl")).id, std::nullopt);
  EXPECT_EQ(session_id_from_file_name(dir / ("x-" + kA + "-" + kB + ".jsonl")), kB);
  EXPECT_EQ(session_id_from_file_name(dir / "rollout-short.jsonl"), std::nullopt);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The head as the full parse of every line gives it: the first 2 MiB split at line feeds, a line that
// is not UTF-8 ends the search, the first object whose "type" is "session_meta" decides.
SessionHead fully_parsed_head(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(2 * 1024 * 1024, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  SessionHead head;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8_fault(line)) return head;
    const auto value = try_parse_sorted_json(line);
    if (!value || !value->is_object()) continue;
    const auto type = value->find("type");
    if (type == value->end() || *type != "session_meta") continue;
    const auto payload = value->find("payload");
    if (payload != value->end() && payload->is_object()) {
      const auto id = payload->find("id");
      if (id != payload->end() && id->is_string()) head.id = parse_uuid(id->get<std::string>());
      const auto cwd = payload->find("cwd");
      if (cwd != payload->end() && cwd->is_string()) head.cwd = cwd->get<std::string>();
    }
    return head;
  }
  return head;
}

std::string meta_with(const std::string& payload_members) {
  return R"({"timestamp":"t","type":"session_meta","payload":{)" + payload_members + "}}";
}

TEST(SessionHeadTest, TrickyFirstLinesReadAsTheFullParseReadsThem) {
  using namespace std::string_literals;
  const std::string id = R"("id":")" + kA + R"(")";
  const std::string meta = meta_with(id + R"(,"cwd":"/p","base_instructions":{"text":")" + std::string(20000, 'i') + "\"}");
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"a plain head", meta + "\n"},
      {"an escaped id", meta_with(R"("id":"aaaaaaaa-0000-4000-8000-00000000000\u0031","cwd":"/p")") + "\n"},
      {"an escaped cwd", meta_with(id + R"(,"cwd":"/caf\u00e9/\"q\"")") + "\n"},
      {"a cwd beyond ASCII", meta_with(id + R"(,"cwd":"/项目/α")") + "\n"},
      {"a cwd that is not UTF-8, a head after it", meta_with(id + ",\"cwd\":\"/\xC3\x28\"") + "\n" + meta + "\n"},
      {"a surrogate written as UTF-8", meta_with(id + ",\"cwd\":\"/\xED\xA0\x80\"") + "\n" + meta + "\n"},
      {"an event before the head", testing::user_message_line() + "\n" + meta + "\n"},
      {"a line that is no JSON before the head", "not json\n" + meta + "\n"},
      {"a NUL byte inside a string before the head", meta_with(id + ",\"cwd\":\"a\0b\""s) + "\n" + meta + "\n"},
      {"a NUL byte after the head", meta + "\0{garbage\n"s},
      {"a NUL byte between members", meta_with(id + ",\0\"cwd\":\"/x\""s) + "\n" + meta + "\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + meta + "\n"},
      {"line ends CR LF", "\r\n" + testing::user_message_line() + "\r\n" + meta + "\r\n"},
      {"empty lines first", "\n\n\n" + meta},
      {"no final line feed", meta},
      {"a head without a cwd", meta_with(id) + "\n"},
      {"two payloads", R"({"type":"session_meta","payload":{"id":"x","cwd":"/a"},"payload":{"cwd":"/b"}})"},
      {"a payload that is no object", R"({"type":"session_meta","payload":["id"]})" "\n" + meta + "\n"},
      {"a type that is no text", R"({"type":1,"payload":{"id":"x"}})" "\n" + meta + "\n"},
      {"an id in capitals", meta_with(R"("id":")" + upper(kB) + R"(","cwd":"/c")") + "\n"},
      {"an id that is no UUID", meta_with(R"("id":"nope","cwd":"/c")") + "\n" + meta + "\n"},
      {"a number with an exponent", meta_with(id + R"(,"n":1e400,"cwd":"/c")") + "\n" + meta + "\n"},
      {"deep nesting", meta_with(id + R"(,"d":)" + std::string(600, '[') + std::string(600, ']')) + "\n" + meta + "\n"},
      {"a first line longer than any first read",
       meta_with(id + R"(,"cwd":"/long","text":")" + std::string(300000, 'x') + "\"") + "\n"},
      {"a long line beyond ASCII", meta_with(id + R"(,"text":")" + [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "说明";
         return t;
       }() + R"(","cwd":"/中")") + "\n"},
      {"a character across the end of the first read", [&] {
         // The three bytes of one character start one byte before the end of a 32 KiB read.
         const std::string before = meta_with(id + R"(,"cwd":"/c","t":")");
         const std::string start = before.substr(0, before.size() - 2);
         return start + std::string(32 * 1024 - 1 - start.size(), 'x') + "\xE4\xB8\xAD\"}}\n";
       }()},
      {"a head cut short at the end of the file", meta.substr(0, meta.size() - 2)},
      {"an escaped quote in a member name", meta_with(R"("i\"d":"x",)" + id + R"(,"cwd":"/c")") + "\n"},
      {"a surrogate pair escape", meta_with(id + R"(,"t":"\ud83d\ude00","cwd":"/e")") + "\n"},
      {"a lone surrogate escape", meta_with(id + R"(,"t":"\ud83d","cwd":"/e")") + "\n" + meta + "\n"},
      {"a trailing comma", meta_with(id + ",") + "\n" + meta + "\n"},
      {"text after the object", meta + " x\n" + meta_with(R"("id":")" + kC + "\"") + "\n"},
      {"an empty file", ""},
  };
  TempDir dir;
  SessionHeadReader reader;  // one buffer for every file, as a scan uses it
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / ("case-" + std::to_string(index++) + ".jsonl");
    write_file(file, c.content);
    const SessionHead expected = fully_parsed_head(file);
    const SessionHead read = reader.read(file);
    EXPECT_EQ(read.id, expected.id);
    EXPECT_EQ(read.cwd, expected.cwd);
    EXPECT_EQ(read_session_head(file).id, expected.id);
  }
}

}  // namespace
}  // namespace orvane
