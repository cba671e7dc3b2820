#pragma once
// A temporary Codex home for the history tests: rollout files, a state database with the threads and
// catalog tables, the desktop app's global state, and snapshots of files and rows to compare against.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"
#include "support/temp_dir.h"

namespace orvane::testing {

// The answer to "is Codex running?" for calls that must go ahead.
inline const CodexRunningCheck kNotRunning = [] { return false; };

struct FileState {
  std::string content;
  mode_t mode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

// path (relative to the root) → state of every regular file below `root`.
std::map<std::string, FileState> snapshot_files(const std::filesystem::path& root);
// table → rows, each row rendered with typeof() and quote() of every column, in rowid order.
std::map<std::string, std::vector<std::string>> snapshot_rows(const std::filesystem::path& database);

void sqlite_exec(const std::filesystem::path& database, const std::string& sql);
std::string sqlite_scalar(const std::filesystem::path& database, const std::string& sql);

// One session_meta line (no line ending) as Codex writes it.
std::string session_meta_line(const std::string& id, const std::string& provider_json_member,
                              const std::string& cwd = "/work/project");
std::string user_message_line(const std::string& text = "hello");

class CodexHomeFixture {
 public:
  CodexHomeFixture();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / ".codex"; }
  std::filesystem::path app_data() const { return dir_.path() / "data"; }
  CodexLocations locations() const;

  // Writes sessions/2025/01/02/rollout-2025-01-02T00-00-00-<id>.jsonl (or archived_sessions when asked).
  std::filesystem::path write_rollout(const std::string& id, const std::string& content, bool archived = false);
  // Creates a state database at `path` with `threads`, the catalog tables and a local host.
  void create_state_database(const std::filesystem::path& path);
  std::filesystem::path state_db() const { return home() / "state_5.sqlite"; }
  // Adds a threads row.
  void add_thread(const std::filesystem::path& db, const std::string& id, const std::string& provider,
                  const std::string& cwd = "/work/project", int has_user_event = 0);
  std::filesystem::path write_global_state(const std::string& text);

 private:
  TempDir dir_;
};

}  // namespace orvane::testing

namespace orvane::testing {

// A Codex home with something of every kind to migrate:
// - t-a: provider "openai", CRLF lines, user input, encrypted content (sessions/);
// - t-b: no provider, last line without an ending (archived_sessions/);
// - t-c: already "custom";
// - state_5.sqlite: threads for all three (t-a with an old cwd and no user event, t-b with NULL
//   provider), a catalog row for t-c under "openai", metadata revision 7, an empty sync-state table;
// - a global state file with a duplicate `project-order` entry and a Windows path label.
struct StandardHistory {
  std::filesystem::path rollout_a;
  std::filesystem::path rollout_b;
  std::filesystem::path rollout_c;
  std::filesystem::path global_state;
};
StandardHistory populate_standard_history(CodexHomeFixture& fixture);

// Everything a migration may touch: the Codex files (databases compared by rows) and every database's rows.
struct HistoryState {
  std::map<std::string, FileState> files;
  std::map<std::string, std::map<std::string, std::vector<std::string>>> rows;
  bool operator==(const HistoryState&) const = default;
};
// Opens the databases read-write: a hot journal is played back by this.
HistoryState capture_history(const CodexHomeFixture& fixture);

}  // namespace orvane::testing
