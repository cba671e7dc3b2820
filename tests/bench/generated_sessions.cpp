#include "bench/generated_sessions.h"

#include <cstdio>
#include <fstream>

#include "support/codex_home_fixture.h"

namespace orvane::testing {

namespace fs = std::filesystem;

std::string generated_session_id(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "019b0000-0000-7000-8000-%012d", i);
  return buf;
}

uint64_t write_generated_sessions(const fs::path& home, const GeneratedSessions& sessions) {
  fs::create_directories(home);
  CodexHomeFixture helper;
  const fs::path db = home / "state_5.sqlite";
  helper.create_state_database(db);
  const std::string instructions = sessions.instructions.empty() ? std::string(20000, 'i') : sessions.instructions;
  const std::string event_text(900, 'e');
  uint64_t bytes = 0;
  std::string inserts = "BEGIN;";
  for (int i = 0; i < sessions.count; ++i) {
    const std::string id = generated_session_id(i);
    const bool archived = sessions.archive_every > 0 && i % sessions.archive_every == sessions.archive_every - 1;
    char dir[64];
    std::snprintf(dir, sizeof dir, "sessions/2026/%02d/%02d", 1 + (i / 28) % 12, 1 + i % 28);
    const fs::path path = (archived ? home / "archived_sessions" : home / dir) /
                          ("rollout-2026-01-01T00-00-00-" + id + ".jsonl");
    std::string content =
        R"({"timestamp":"2026-01-01T00:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
        R"(","timestamp":"2026-01-01T00:00:00.000Z","cwd":"/home/me/project","originator":"codex_cli_rs","cli_version":"0.172.0","source":"cli","thread_source":"user","model_provider":"openai","base_instructions":{"text":")" +
        instructions + "\"}}}\n";
    content += user_message_line("please look at the build") + "\n";
    for (int k = 0; k < sessions.event_lines; ++k) {
      content += R"({"timestamp":"2026-01-01T00:00:01.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
                 event_text + "\"}]}}\n";
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    bytes += content.size();
    inserts += "INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider, cwd, title, "
               "has_user_event, archived) VALUES ('" + id + "', '" + path.string() + "', 1767225600, " +
               std::to_string(1767225700 + i) + ", 'openai', '/home/me/project', 'session " + std::to_string(i) +
               "', 1, " + (archived ? "1" : "0") + ");";
  }
  inserts += "COMMIT;";
  sqlite_exec(db, inserts);
  return bytes;
}

}  // namespace orvane::testing
