// The steps of the storage benchmark (scripts/bench-storage), one per process so that each one's peak
// memory can be measured on its own:
//   generate ROOT N   a Codex home of N rollout files as the real CLI writes them (a session_meta line
//                     with some 20 KB of base instructions, then a few event lines), a state database
//                     with one `threads` row per session; a tenth of the sessions archived
//   scan ROOT         the storage inventory (no command-line program to probe); prints the sessions
//   floor ROOT        the directory walk and a stat of every file below the two session folders, what
//                     any inventory of these files needs; prints the files and directories it saw
// Each step prints "ms=<milliseconds>" for its own work.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/app_error.h"
#include "codex_storage/storage_inventory.h"
#include "support/codex_home_fixture.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

std::string session_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "019b0000-0000-7000-8000-%012d", i);
  return buf;
}

void generate(const fs::path& root, int sessions) {
  const fs::path home = root / ".codex";
  fs::create_directories(home);
  testing::CodexHomeFixture helper;
  const fs::path db = home / "state_5.sqlite";
  helper.create_state_database(db);
  const std::string instructions(20000, 'i');
  const std::string event_text(900, 'e');
  std::string inserts = "BEGIN;";
  for (int i = 0; i < sessions; ++i) {
    const std::string id = session_id(i);
    const bool archived = i % 10 == 9;
    char dir[64];
    std::snprintf(dir, sizeof dir, "sessions/2026/%02d/%02d", 1 + (i / 28) % 12, 1 + i % 28);
    const fs::path path = (archived ? home / "archived_sessions" : home / dir) /
                          ("rollout-2026-01-01T00-00-00-" + id + ".jsonl");
    std::string content =
        R"({"timestamp":"2026-01-01T00:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
        R"(","timestamp":"2026-01-01T00:00:00.000Z","cwd":"/home/me/project","originator":"codex_cli_rs","cli_version":"0.172.0","source":"cli","thread_source":"user","model_provider":"openai","base_instructions":{"text":")" +
        instructions + "\"}}}\n";
    content += testing::user_message_line("please look at the build") + "\n";
    for (int k = 0; k < 8; ++k) {
      content += R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
                 event_text + "\"}]}}\n";
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    inserts += "INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider, cwd, title, "
               "has_user_event, archived) VALUES ('" + id + "', '" + path.string() + "', 1767225600, " +
               std::to_string(1767225700 + i) + ", 'openai', '/home/me/project', 'session " + std::to_string(i) +
               "', 1, " + (archived ? "1" : "0") + ");";
  }
  inserts += "COMMIT;";
  testing::sqlite_exec(db, inserts);
}

struct Walked {
  int files = 0;
  int directories = 0;
};

// readdir and lstat, nothing else.
void walk(const fs::path& dir, Walked& walked) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    if (errno == ENOENT) return;
    throw AppError::io_errno(errno);
  }
  ++walked.directories;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const fs::path path = dir / entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw AppError::io_errno(errno);
    if (S_ISDIR(st.st_mode)) {
      walk(path, walked);
    } else if (S_ISREG(st.st_mode)) {
      ++walked.files;
    }
  }
  ::closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s generate ROOT N | scan ROOT | floor ROOT\n", argv[0]);
    return 2;
  }
  const std::string step = argv[1];
  const fs::path root = argv[2];
  try {
    if (step == "generate") {
      if (argc < 4) return 2;
      generate(root, std::atoi(argv[3]));
      return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (step == "scan") {
      const CodexStorageInventory inventory = build_storage_inventory(root / ".codex", CodexStorageContext{});
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      size_t titled = 0;
      for (const auto& session : inventory.sessions) titled += session.title.starts_with("session ") ? 1 : 0;
      std::printf("ms=%.2f\nsessions=%zu titled=%zu warnings=%zu\n", ms, inventory.sessions.size(), titled,
                  inventory.warnings.size());
    } else if (step == "floor") {
      Walked walked;
      walk(root / ".codex" / "sessions", walked);
      walk(root / ".codex" / "archived_sessions", walked);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("ms=%.2f\nfloor_files=%d floor_directories=%d\n", ms, walked.files, walked.directories);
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
