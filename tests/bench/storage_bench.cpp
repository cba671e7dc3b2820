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
#include <string>

#include "base/app_error.h"
#include "codex_storage/storage_inventory.h"
#include "bench/generated_sessions.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

void generate(const fs::path& root, int sessions) {
  testing::write_generated_sessions(root / ".codex", {sessions, 8, 10});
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
