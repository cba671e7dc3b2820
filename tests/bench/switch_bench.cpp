// The steps of the activation benchmark (scripts/bench-switch), one per process so that each one's
// peak memory can be measured on its own. A Codex tool switches between two managed connections on
// local disk, with the relay service answering at once from memory:
//   prepare ROOT small|large|backups   a data directory with two connections, the first one live; the
//                                      config.toml is one line (small), about 1 MiB of projects, MCP
//                                      servers and profiles (large), or one line with 300 stored Codex
//                                      backups beyond the kept ones (backups)
//   activate ROOT N                    N activations, alternating between the two connections; after
//                                      each one, in the same process, the two toml++ parses it made of
//                                      config.toml (the file as it found it, the text it wrote) are
//                                      timed again with freeing their trees: parse_ms is their median,
//                                      own_ms the median of each activation's time less its parses
//   floor ROOT N                       N times the bare durable work of one activation on the same
//                                      files, in its order: read config.toml; write a file as large as
//                                      a backup; unlink as many backup files as the next activation
//                                      prunes; one WAL transaction that inserts one row and deletes as
//                                      many rows as it prunes (rows shaped like the backups' own, in a
//                                      table with the same keys and index); replace config.toml with its
//                                      own bytes (each file through a temporary file, fsync, rename and
//                                      a directory fsync); a second WAL transaction that changes as many
//                                      rows as the activation's own commit. The first transaction also
//                                      stores a change record like the activation's (what a crash
//                                      recovery puts back from), the second clears it
//   parses ROOT N                      N times the two toml++ parses an activation makes of config.toml
//                                      (the file as found, the edited text), timed together with
//                                      freeing the two trees they build
// Each timed step prints "ms=<median milliseconds of its N runs>". The activation also prints the
// bytes of the files one activation writes (backup_bytes, config_bytes), the floor what it did
// (floor_bytes, floor_fsyncs, floor_commits, floor_records), so that the script can check the floor's work.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/backup_container.h"
#include "base/sha256.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/database.h"
#include "local_state/pending_change.h"
#include "local_state/connection_rows.h"
#include "local_state/tool_facts.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"
#include "provider_adapter/toml_document.h"
#include "support/memory_keychain.h"
#include "support/switching_fixture.h"
#include "switching/activation.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int kStoredBackups = 300;

// The backup master key lives in a file beside the data, so every step's process opens the same
// backups.
class FileKeychain : public testing::MemoryKeychain {
 public:
  explicit FileKeychain(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
      const auto tab = line.find('\t');
      if (tab != std::string::npos) set_password(line.substr(0, tab), line.substr(tab + 1));
    }
  }
  ~FileKeychain() override {
    std::ofstream out(file_);
    for (const std::string& account : accounts()) out << account << '\t' << *stored(account) << '\n';
  }

 private:
  fs::path file_;
};

struct Bench {
  explicit Bench(const fs::path& root)
      : root(root), home(root / "home"), keychain(std::make_shared<FileKeychain>(root / "keychain")) {
    fs::create_directories(home / ".codex");
    fs::create_directories(root / "backups");
    db = Database::open(root / "zelk-desktop.sqlite3");
    AdapterServices services = keychain_adapter_services(keychain);
    services.run_program = [](const std::vector<std::string>&, std::chrono::milliseconds) { return ProgramOutput{}; };
    services.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    ctx.backups.db = db.get();
    ctx.backups.keychain = keychain.get();
    ctx.backups.backups_dir = root / "backups";
    ctx.backups.home_dir = home;
    ctx.tools.make_adapter = [this, services](Provider p) {
      return make_provider_adapter(p, home / std::string(tool_facts(p).default_dir_name), home, services);
    };
    ctx.backups.managed_paths = [this](Provider p) { return ctx.tools.make_adapter(p)->managed_paths(); };
    ctx.tools.switch_lock = [this](Provider p) -> SwitchLock& { return locks.of(p); };
    ctx.remote = &remote;
    for (const auto& [id, key_id] : kConnections) {
      RemoteApiKey key;
      key.id = key_id;
      key.key = SecretString(secret_of(id));
      key.name = "Conn " + id;
      key.group_id = 1;
      key.status = "active";
      key.group = RemoteGroup{1, "Group 1", "openai", "standard", "active", std::nullopt};
      remote.keys[key_id] = key;
    }
  }

  static std::string secret_of(const std::string& id) { return "sk-" + id + "-secret-0123456789abcdef"; }

  fs::path config() const { return home / ".codex" / "config.toml"; }

  void add_connections() {
    for (const auto& [id, key_id] : kConnections) {
      ConnectionRecord r;
      r.id = id;
      r.name = "Conn " + id;
      r.provider = Provider::Codex;
      r.group_id = 1;
      r.group_name = "Group 1";
      r.group_platform = "openai";
      r.api_endpoint = "https://relay.test";
      r.model = "gpt-5-" + id;
      r.reasoning_effort = "high";
      r.created_at = "2026-01-01T00:00:00+00:00";
      r.remote_api_key_id = key_id;
      r.remote_key_ownership = RemoteKeyOwnership::Server;
      insert_connection_row(*db, r);
      save_connection_secret(*keychain, id, secret_of(id));
    }
  }

  // The connection that is not live now.
  std::string next_target() const {
    return db->get_app_setting("active:codex") == std::optional<std::string>("a") ? "b" : "a";
  }

  inline static const std::vector<std::pair<std::string, int64_t>> kConnections = {{"a", 11}, {"b", 12}};

  fs::path root;
  fs::path home;
  std::shared_ptr<FileKeychain> keychain;
  std::shared_ptr<Database> db;
  testing::ScriptedActivationRemote remote;
  ToolSwitchLocks locks;
  SwitchingContext ctx;
};

// A config.toml as it grows on a machine that has used Codex for a long time: a project entry per
// trusted folder, MCP servers with arguments and environments, profiles, comments.
std::string large_config() {
  std::string text =
      "# Codex configuration\nmodel = \"gpt-5-a\"\nmodel_reasoning_effort = \"high\"\napproval_policy = "
      "\"on-request\"\nsandbox_mode = \"workspace-write\"\n\n[tui]\nnotifications = true\n\n";
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    char project[512];
    std::snprintf(project, sizeof project,
                  "[projects.\"/home/me/src/team-%03d/service-%05d\"]\ntrust_level = \"trusted\"\n\n", i % 97, i);
    text += project;
    if (i % 10 == 0) {
      char server[1024];
      std::snprintf(server, sizeof server,
                    "# tools for service %d\n[mcp_servers.tool_%05d]\ncommand = \"npx\"\nargs = [\"-y\", "
                    "\"@example/mcp-server-%d\", \"--root\", '/home/me/src/service-%05d']\nenv = { "
                    "LOG_LEVEL = \"info\", TIMEOUT_MS = \"30000\" }\nstartup_timeout_sec = 20\n\n",
                    i, i, i, i);
      text += server;
    }
    if (i % 50 == 0) {
      char profile[512];
      std::snprintf(profile, sizeof profile,
                    "[profiles.p%05d]\nmodel = \"gpt-5\"\nmodel_reasoning_effort = \"medium\"\n\n", i);
      text += profile;
    }
  }
  return text;
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void prepare(const fs::path& root, const std::string& scenario) {
  Bench b(root);
  write_text(b.config(), scenario == "large" ? large_config() : "model = \"gpt-5-a\"\n");
  b.add_connections();
  // Two switches, so that the newest backup already holds a managed config.toml, as every later one.
  activate_connection_inner(b.ctx, "b");
  activate_connection_inner(b.ctx, "a");
  if (scenario != "backups") return;
  // Stored backups older than the live one, each with its file, as a long-used installation has them.
  DatabaseLock lock = b.db->lock_database();
  lock.transaction([&] {
    for (int i = 0; i < kStoredBackups; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      const fs::path file = root / "backups" / (std::string(id) + ".zelkbackup");
      write_text(file, "ZELKBK1 stored backup");
      char created[64];
      std::snprintf(created, sizeof created, "2025-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
      lock.prepare_cached(
              "INSERT INTO backups (id, provider, connection_id, connection_name, created_at, file_count, path) "
              "VALUES (?1, 'codex', 'a', 'Conn a', ?2, 1, ?3)")
          .bind(1, std::string(id))
          .bind(2, std::string(created))
          .bind(3, file.string())
          .run();
    }
  });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Times the two parses an activation makes of config.toml, the trees freed inside the timed span as
// the activation frees its own.
double time_two_parses(const std::string& found, const std::string& written) {
  const auto start = std::chrono::steady_clock::now();
  {
    const toml::table before = parse_toml_document(found);
    const toml::table after = parse_toml_document(written);
    if (before.empty() || after.empty()) throw message_error("config.toml parsed to nothing");
  }
  return since(start);
}

std::string read_all(const fs::path& path);

struct ActivationTimes {
  double ms;        // median activation
  double parse_ms;  // median of the two parses after each activation
  double own_ms;    // median of each activation less its own parses
};

ActivationTimes activate(const fs::path& root, int runs) {
  Bench b(root);
  // The application keeps its database open, its write-ahead log in place: so does this process
  // before the clock starts (the floor's process has written to the database by then too).
  b.db->upsert_app_setting("bench:warm", "1");
  // So has it hashed and encrypted before: the crypto library's one-time set-up (loading its provider,
  // the first lookup of each algorithm) is not part of a switch.
  sha256_hex("warm");
  encrypt_backup("warm", BackupKey{});
  time_two_parses(read_all(b.config()), read_all(b.config()));
  std::vector<double> millis, parse_millis, own_millis;
  for (int i = 0; i < runs; ++i) {
    const std::string target = b.next_target();
    const std::string found = read_all(b.config());
    const auto start = std::chrono::steady_clock::now();
    const ActivationResult result = activate_connection_inner(b.ctx, target);
    const double ms = since(start);
    if (!result.backup_id) throw message_error("an activation wrote nothing");
    // Timed here, between this activation and the next, so that the parses meet the same machine
    // state (caches, load) as the activation that made them.
    const double parse_ms = time_two_parses(found, read_all(b.config()));
    millis.push_back(ms);
    parse_millis.push_back(parse_ms);
    own_millis.push_back(ms - parse_ms);
  }
  return {median(millis), median(parse_millis), median(own_millis)};
}

// What the floor did, summed over its runs.
struct FloorWork {
  uintmax_t bytes = 0;
  int fsyncs = 0;
  int commits = 0;
  int records = 0;  // change records stored and cleared
} floor_work;

void durable_replace(const fs::path& path, const std::string& bytes) {
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".floor");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    throw AppError::io_errno(errno);
  }
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) throw AppError::io_errno(errno);
  floor_work.bytes += bytes.size();
  floor_work.fsyncs += 2;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr const char* kFloorInsert =
    "INSERT INTO bench_floor (id, provider, connection_id, connection_name, created_at, file_count, path) "
    "VALUES (?1, 'codex', 'a', 'Conn a', ?2, 1, ?3)";

std::string floor_row_id(size_t k) {
  char id[64];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", k);
  return id;
}

std::string floor_row_time(size_t k) {
  char created[64];
  std::snprintf(created, sizeof created, "2025-01-01T00:%02zu:%02zu+00:00", k / 60, k % 60);
  return created;
}

struct StoredBackups {
  size_t count = 0;
  size_t newest_size = 0;
};

// The backups' rows, and the size of the newest one's file (by its time of creation: the files of the
// stored ones may be written later).
StoredBackups stored_backups(Database& db) {
  const std::vector<BackupEntry> rows = list_backups(db);
  StoredBackups backups;
  backups.count = rows.size();
  const auto newest = std::max_element(rows.begin(), rows.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return a.created_at < b.created_at;
  });
  if (newest != rows.end()) backups.newest_size = fs::file_size(newest->path);
  return backups;
}

double floor(const fs::path& root, int runs) {
  Bench b(root);
  // What the next activation writes and removes: a backup as large as the newest one, and every
  // Codex backup beyond the kept 30 once the new one is counted.
  const StoredBackups backups = stored_backups(*b.db);
  const size_t backup_size = backups.newest_size;
  const size_t stored = backups.count;
  const size_t pruned = stored + 1 > 30 ? stored + 1 - 30 : 0;
  const std::string backup_bytes(backup_size, 'b');
  {
    DatabaseLock lock = b.db->lock_database();
    // Rows of the backups' own shape (the same columns, keys and index, values as long), so that the
    // transaction writes as many pages as the activation's does.
    lock.execute_batch(
        "CREATE TABLE IF NOT EXISTS bench_floor (id TEXT PRIMARY KEY, provider TEXT NOT NULL, connection_id TEXT, "
        "connection_name TEXT NOT NULL, created_at TEXT NOT NULL, file_count INTEGER NOT NULL, path TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS idx_bench_floor_created_at ON bench_floor(created_at DESC);"
        "CREATE TABLE IF NOT EXISTS bench_floor_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
  }

  std::vector<double> millis;
  for (int i = 0; i < runs; ++i) {
    std::vector<fs::path> doomed;
    {
      DatabaseLock lock = b.db->lock_database();
      lock.transaction([&] {
        for (size_t k = 0; k < pruned; ++k) {
          doomed.push_back(root / "backups" / ("floor-" + std::to_string(k) + ".doomed"));
          write_text(doomed.back(), "doomed");
          lock.prepare_cached(kFloorInsert)
              .bind(1, floor_row_id(k))
              .bind(2, floor_row_time(k))
              .bind(3, doomed.back().string())
              .run();
        }
      });
    }
    const fs::path backup_file = root / "backups" / "floor.bench";
    // As large as the activation's own: the one file's fingerprints before and after, a backup id.
    const std::string config_now = read_all(b.config());
    const PendingChange change_record{PendingChangeKind::Switch, Provider::Codex, "ffffffff-ffff-4fff-8fff-ffffffffffff",
                                      "b", {{"config.toml", pending_fingerprint(config_now), pending_fingerprint(config_now)}}};

    const auto start = std::chrono::steady_clock::now();
    // In the activation's order: the backup, the pruning, then the new config.toml (a file system may
    // be slower to create a file right after many were deleted).
    const std::string config = read_all(b.config());
    durable_replace(backup_file, backup_bytes);
    for (const fs::path& path : doomed) {
      if (::unlink(path.c_str()) != 0) throw AppError::io_errno(errno);
    }
    {
      DatabaseLock lock = b.db->lock_database();
      lock.transaction([&] {
        lock.prepare_cached(kFloorInsert)
            .bind(1, std::string("ffffffff-ffff-4fff-8fff-ffffffffffff"))
            .bind(2, std::string("2026-12-15T00:00:00.000000+00:00"))
            .bind(3, backup_file.string())
            .run();
        for (size_t k = 0; k < pruned; ++k) {
          lock.prepare_cached("DELETE FROM bench_floor WHERE id = ?1").bind(1, floor_row_id(k)).run();
        }
        // The record a crash recovery needs, committed with the backup's row as the activation does.
        store_pending_change(lock, change_record);
      });
    }
    ++floor_work.commits;
    ++floor_work.records;
    durable_replace(b.config(), config);
    {
      // The activation's own commit: the connections' states and two settings.
      DatabaseLock lock = b.db->lock_database();
      lock.transaction([&] {
        lock.prepare_cached("UPDATE bench_floor SET connection_name = 'Conn b' WHERE id = ?1")
            .bind(1, std::string("ffffffff-ffff-4fff-8fff-ffffffffffff"))
            .run();
        clear_pending_change(lock, Provider::Codex);
        for (const char* key : {"active:bench", "activated_at:bench"}) {
          lock.prepare_cached(
                  "INSERT INTO bench_floor_state(key, value) VALUES (?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
              .bind(1, std::string(key))
              .bind(2, std::to_string(i))
              .run();
        }
      });
    }
    ++floor_work.commits;
    millis.push_back(since(start));

    fs::remove(backup_file);
    DatabaseLock lock = b.db->lock_database();
    lock.execute_batch("DELETE FROM bench_floor");
  }
  return median(millis);
}

double parses(const fs::path& root, int runs) {
  const std::string text = read_all(root / "home" / ".codex" / "config.toml");
  parse_toml_document(text);
  std::vector<double> millis;
  for (int i = 0; i < runs; ++i) {
    // The library's cost of a parse includes freeing the tree it built, as the activation frees its
    // two trees too: both are destroyed inside the timed span.
    const auto start = std::chrono::steady_clock::now();
    {
      const toml::table found = parse_toml_document(text);
      const toml::table edited = parse_toml_document(text);
      if (found.empty() || edited.empty()) throw message_error("config.toml parsed to nothing");
    }
    millis.push_back(since(start));
  }
  return median(millis);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s prepare ROOT small|large|backups | activate ROOT N | floor ROOT N\n", argv[0]);
    return 2;
  }
  const std::string step = argv[1];
  const fs::path root = argv[2];
  const std::string arg = argv[3];
  try {
    if (step == "prepare") {
      prepare(root, arg);
      std::printf("config_bytes=%ju\n", static_cast<uintmax_t>(fs::file_size(root / "home" / ".codex" / "config.toml")));
    } else if (step == "activate") {
      const ActivationTimes times = activate(root, std::atoi(arg.c_str()));
      std::printf("ms=%.3f\nparse_ms=%.3f own_ms=%.3f\n", times.ms, times.parse_ms, times.own_ms);
      Bench b(root);
      std::printf("backup_bytes=%ju config_bytes=%ju\n", static_cast<uintmax_t>(stored_backups(*b.db).newest_size),
                  static_cast<uintmax_t>(fs::file_size(b.config())));
    } else if (step == "parses") {
      std::printf("ms=%.3f\n", parses(root, std::atoi(arg.c_str())));
    } else if (step == "floor") {
      std::printf("ms=%.3f\n", floor(root, std::atoi(arg.c_str())));
      std::printf("floor_bytes=%ju floor_fsyncs=%d floor_commits=%d floor_records=%d\n", floor_work.bytes,
                  floor_work.fsyncs, floor_work.commits, floor_work.records);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  } catch (const AppError& e) {
    std::fprintf(stderr, "failed: %s\n", e.display().c_str());
    return 1;
  }
  return 0;
}
