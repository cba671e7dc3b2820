// Preview, migration and restore of a large Codex home: N rollout files of realistic size (a
// session_meta line carrying the ~20 KB of base instructions that the real CLI records, then about
// 40 event lines), a state database with one `threads` row per session and the desktop app's catalog
// tables (so the migration also adds N catalog rows). Prints wall time and peak memory per step.
// Usage: orvane_history_bench [sessions=10000] [work dir=$TMPDIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/app_error.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "support/codex_home_fixture.h"
#include "support/memory_keychain.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory since the last reset, from /proc (VmHWM).
long peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string session_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "019b0000-0000-7000-8000-%012d", i);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (argc > 2) ::setenv("TMPDIR", argv[2], 1);
  testing::CodexHomeFixture f;
  testing::MemoryKeychain keychain;

  const std::string instructions(20000, 'i');
  const std::string event_text(900, 'e');
  uint64_t bytes = 0;
  const auto generate_start = std::chrono::steady_clock::now();
  f.create_state_database(f.state_db());
  std::string inserts = "BEGIN;";
  for (int i = 0; i < sessions; ++i) {
    const std::string id = session_id(i);
    char dir[64];
    std::snprintf(dir, sizeof dir, "sessions/2026/%02d/%02d", 1 + (i / 28) % 12, 1 + i % 28);
    const fs::path path = f.home() / dir / ("rollout-2026-01-01T00-00-00-" + id + ".jsonl");
    std::string content =
        R"({"timestamp":"2026-01-01T00:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
        R"(","timestamp":"2026-01-01T00:00:00.000Z","cwd":"/home/me/project","originator":"codex_cli_rs","cli_version":"0.172.0","source":"cli","thread_source":"user","model_provider":"openai","base_instructions":{"text":")" +
        instructions + "\"}}}\n";
    content += testing::user_message_line("please look at the build") + "\n";
    for (int k = 0; k < 40; ++k) {
      content += R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
                 event_text + "\"}]}}\n";
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    bytes += content.size();
    inserts += "INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider, cwd, title, "
               "has_user_event) VALUES ('" + id + "', '" + path.string() + "', 1767225600, 1767225700, 'openai', "
               "'/home/me/project', 'session " + std::to_string(i) + "', 1);";
  }
  inserts += "COMMIT;";
  testing::sqlite_exec(f.state_db(), inserts);
  std::printf("generated %d rollout files, %.1f MiB, in %.1f s\n", sessions, bytes / 1048576.0,
              seconds_since(generate_start));

  try {
    const CodexLocations locations = f.locations();
    reset_peak_rss();
    auto start = std::chrono::steady_clock::now();
    std::string token;
    {
      const HistoryMigrationPlan plan = build_history_plan(locations, "custom");
      std::printf("preview: %.2f s (%llu files to change, %llu rows to change), peak RSS %ld MiB\n",
                  seconds_since(start), static_cast<unsigned long long>(plan.session_files_to_change),
                  static_cast<unsigned long long>(plan.sqlite_rows_to_change), peak_rss_mib());
      token = plan.snapshot_token;
    }
    reset_peak_rss();
    start = std::chrono::steady_clock::now();
    const bool same = build_history_plan(locations, "custom").snapshot_token == token;
    std::printf("preview again: %.2f s (same token: %s)\n", seconds_since(start), same ? "yes" : "NO");
    reset_peak_rss();
    start = std::chrono::steady_clock::now();
    const Json result = apply_history_migration(locations, {"custom", token, true}, keychain,
                                                [] { return false; });
    const std::string id = result["backup"]["id"];
    std::printf("apply (plan again, backup, rewrite, databases): %.2f s, backup %.1f MiB, peak RSS %ld MiB\n",
                seconds_since(start), fs::file_size(locations.history_backup_dir / (id + ".zelkhistory")) / 1048576.0,
                peak_rss_mib());
    reset_peak_rss();
    start = std::chrono::steady_clock::now();
    const Json restored = restore_codex_history(locations, id, keychain, [] { return false; });
    std::printf("restore: %.2f s (%s files), peak RSS %ld MiB\n", seconds_since(start),
                restored["restoredSessionFiles"].dump().c_str(), peak_rss_mib());
  } catch (const AppError& e) {
    std::fprintf(stderr, "failed: %s\n", e.display().c_str());
    return 1;
  }
  return 0;
}
