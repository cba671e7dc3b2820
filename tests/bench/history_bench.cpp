// The steps of the history benchmark (scripts/bench-history), one per process so that each one's peak
// memory can be measured on its own:
//   generate ROOT N        a Codex home of N rollout files of realistic size (a session_meta line with
//                          the ~20 KB of base instructions the real CLI records, then about 40 event
//                          lines), a state database with one `threads` row per session and the desktop
//                          app's catalog tables (so the migration also adds N catalog rows)
//   preview ROOT           the plan; prints its snapshot token
//   apply ROOT TOKEN       the migration; prints the backup id
//   restore ROOT ID        the restore of that backup
//   read-floor ROOT        a plain read of every rollout file
//   rewrite-floor ROOT     every rollout file rewritten durably with its own bytes: read, one write to a
//                          temporary file beside it, fsync, rename
// Each step prints "ms=<milliseconds>" for its own work (generation excluded from the others); the
// floors also print what they did (floor_files, floor_bytes, floor_fsyncs).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/rollout_scan.h"
#include "bench/generated_sessions.h"
#include "support/memory_keychain.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

CodexLocations locations_of(const fs::path& root) { return {root / ".codex", root / "data" / "history-backups", std::nullopt}; }

// The bench keeps its backup master key in a file beside the data, so that apply and restore run in
// separate processes with the same key.
class FileKeychain : public testing::MemoryKeychain {
 public:
  explicit FileKeychain(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    std::string key;
    if (std::getline(in, key)) set_password("backup-master-key", key);
  }
  ~FileKeychain() override {
    if (auto key = get_password("backup-master-key")) std::ofstream(file_) << key->reveal() << "\n";
  }

 private:
  fs::path file_;
};

void generate(const fs::path& root, int sessions) {
  fs::create_directories(root / "data" / "history-backups");
  const uint64_t bytes = testing::write_generated_sessions(root / ".codex", {sessions, 40, 0});
  std::printf("files=%d bytes=%llu\n", sessions, static_cast<unsigned long long>(bytes));
}

void read_floor(const fs::path& root) {
  std::vector<char> block(128 * 1024);
  unsigned long long bytes = 0;
  int files = 0;
  for (const fs::path& path : discover_rollout_files(root / ".codex")) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AppError::io_errno(errno);
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) bytes += static_cast<size_t>(got);
    ::close(fd);
    ++files;
  }
  std::printf("floor_files=%d floor_bytes=%llu\n", files, bytes);
}

void rewrite_floor(const fs::path& root) {
  std::string content;
  unsigned long long bytes = 0;
  int fsyncs = 0;
  for (const fs::path& path : discover_rollout_files(root / ".codex")) {
    {
      std::ifstream in(path, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const fs::path temp = path.parent_path() / ".floor-rewrite";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
      throw AppError::io_errno(errno);
    }
    bytes += content.size();
    ++fsyncs;
  }
  std::printf("floor_bytes=%llu floor_fsyncs=%d\n", bytes, fsyncs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s generate|preview|apply|restore|read-floor|rewrite-floor ROOT [arg]\n", argv[0]);
    return 2;
  }
  const std::string step = argv[1];
  const fs::path root = argv[2];
  const std::string arg = argc > 3 ? argv[3] : "";
  const auto start = std::chrono::steady_clock::now();
  try {
    FileKeychain keychain(root / "bench-master-key");
    const CodexLocations locations = locations_of(root);
    if (step == "generate") {
      generate(root, std::atoi(arg.c_str()));
    } else if (step == "preview") {
      std::printf("token=%s\n", build_history_plan(locations, "custom").snapshot_token.c_str());
    } else if (step == "apply") {
      const HistoryMigrationResult result =
          apply_history_migration(locations, {"custom", arg, true}, keychain, [] { return false; });
      std::printf("backup=%s files=%s\n", result.backup ? result.backup->id.c_str() : "null",
                  std::to_string(result.changed_session_files).c_str());
    } else if (step == "restore") {
      const HistoryRestoreResult result = restore_codex_history(locations, arg, keychain, [] { return false; });
      std::printf("files=%s\n", std::to_string(result.restored_session_files).c_str());
    } else if (step == "read-floor") {
      read_floor(root);
    } else if (step == "rewrite-floor") {
      rewrite_floor(root);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  } catch (const AppError& e) {
    std::fprintf(stderr, "failed: %s\n", e.display().c_str());
    return 1;
  }
  std::printf("ms=%.1f\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
