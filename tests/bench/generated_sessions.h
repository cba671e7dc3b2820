#pragma once
// Codex homes of generated sessions for the benchmarks: rollout files as the real CLI writes them (a
// session_meta line with some 20 KB of base instructions, the user's message, then assistant messages)
// and a state database with one `threads` row per session.
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::testing {

struct GeneratedSessions {
  int count = 0;
  // Assistant message lines (about 1 KB each) after the user's message.
  int event_lines = 0;
  // Every n-th session (the n-th, the 2n-th, …) lies in archived_sessions; 0: none does.
  int archive_every = 0;
  // The base instructions of each session_meta line as written between its quotes (JSON escapes
  // included); empty: 20,000 plain letters.
  std::string instructions;
};

// The id of generated session `i`.
std::string generated_session_id(int i);

// Writes the sessions into the Codex home `home` (created when missing) and their rows into its
// state_5.sqlite; returns the bytes of the rollout files written.
uint64_t write_generated_sessions(const std::filesystem::path& home, const GeneratedSessions& sessions);

}  // namespace orvane::testing
