// The steps of the storage benchmark (scripts/bench-storage), one per process so that each one's peak
// memory can be measured on its own:
//   generate ROOT N KIND  a Codex home of N rollout files as the real CLI writes them (a session_meta
//                         line with some 20 KB of base instructions, then a few event lines), a state
//                         database with one `threads` row per session; a tenth of the sessions
//                         archived. KIND is the instructions' text: "plain" (one run of a letter),
//                         "realistic" (markdown, a line feed every ~90 bytes), "escapes" (dense with
//                         escapes, \u forms, surrogate pairs and non-ASCII), "nonascii" (mostly Chinese)
//   command ROOT          `scan_codex_storage` as the page calls it: through the dispatcher, with this
//                         machine's running check and program probe, the answer turned into the text
//                         the page receives; ROOT/.codex is the Codex home
//   floor-stat ROOT       the directory walk and a stat of every file below the two session folders
//   floor-read ROOT       the same walk, opening every file and reading it up to its first line feed
//   children ROOT         the command's child processes one by one as the command runs them (the
//                         running check's pgrep, the program probe) and one plain command's round trip;
//                         also the round trip of a blocking command that does no work (blocking_ms)
// Each step prints "ms=<milliseconds>" for its own work and "load=<1-minute load average>" at its end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "base/app_error.h"
#include "codex_history/codex_running.h"
#include "codex_storage/codex_cli.h"
#include "codex_storage/storage_inventory.h"
#include "configuration/config_directories.h"
#include "bench/generated_sessions.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "?" : first;
}

// About `size` bytes of base instructions as they stand between the quotes of the session_meta line.
std::string instructions_text(const std::string& kind, size_t size = 20000) {
  if (kind == "plain") return std::string(size, 'i');
  std::string out;
  out.reserve(size + 200);
  if (kind == "realistic") {
    // Markdown: headings, bullets, a quoted word or code now and then, a line feed every ~90 bytes.
    const char* lines[] = {
        "## Working in the repository",
        "- Read the files you change before you change them; keep edits small and explain why.",
        "You are a coding agent running in the user's terminal. Prefer `rg` over `grep` for search.",
        "When a command fails, read its output, then say \\\"what failed\\\" before trying again.",
        "- Never run destructive commands such as `git reset --hard` unless the user asked for it.",
        "Format answers as plain text with short paragraphs; lists only when order matters here.",
    };
    for (size_t i = 0; out.size() < size; ++i) {
      out += lines[i % 6];
      out += "\\n";
    }
  } else if (kind == "escapes") {
    // Short lines, quotes, backslashes, tabs, \u forms, surrogate pairs and raw multi-byte text.
    const char* pieces[] = {
        "say \\\"hi\\\"\\n",  "C:\\\\Users\\\\me\\t", "caf\\u00e9 \\u4e2d\\u6587\\n", "rocket \\ud83d\\ude80 ",
        "naïve résumé ",       "中文说明：请先阅读。\\n", "emoji 😀🚀 ok\\r\\n",      "\\u001b[1mbold\\u001b[0m ",
        "tab\\tsep\\tcol\\n",  "\\/path\\/to\\/x ",     "Ωmega ΔΣ ",                  "line\\b\\f\\n",
    };
    for (size_t i = 0; out.size() < size; ++i) out += pieces[(i * 7) % 12];
  } else if (kind == "nonascii") {
    const char* lines[] = {
        "你是在用户终端中运行的编程助手。修改文件之前先阅读它们，保持改动小而清楚，并说明原因。",
        "当命令失败时，先读它的输出，说明失败的原因，然后再试一次；不要运行破坏性的命令。",
        "回答使用简短的段落；只有顺序重要时才使用列表。Use `rg` for search — 速度更快。",
    };
    for (size_t i = 0; out.size() < size; ++i) {
      out += lines[i % 3];
      out += "\\n";
    }
  } else {
    throw AppError::io("unknown kind " + kind);
  }
  return out;
}

void generate(const fs::path& root, int sessions, const std::string& kind) {
  testing::GeneratedSessions spec{sessions, 8, 10};
  spec.instructions = instructions_text(kind);
  testing::write_generated_sessions(root / ".codex", spec);
}

struct Walked {
  int files = 0;
  int directories = 0;
  int first_lines = 0;          // files whose first line feed was found
  uint64_t first_line_bytes = 0;  // bytes up to and including it
};

class FloorWalk {
 public:
  explicit FloorWalk(bool read_first_lines) : read_(read_first_lines) {}

  // readdir and lstat, and when asked open, read up to the first line feed, close; nothing else.
  void walk(const fs::path& dir) {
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
        walk(path);
      } else if (S_ISREG(st.st_mode)) {
        ++walked.files;
        if (read_) read_first_line(path);
      }
    }
    ::closedir(listing);
  }

  Walked walked;

 private:
  void read_first_line(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AppError::io_errno(errno);
    uint64_t total = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer_.get(), kBuffer);
      if (n <= 0) break;
      const void* newline = std::memchr(buffer_.get(), '\n', static_cast<size_t>(n));
      if (newline != nullptr) {
        total += static_cast<uint64_t>(static_cast<const char*>(newline) - buffer_.get()) + 1;
        ++walked.first_lines;
        break;
      }
      total += static_cast<uint64_t>(n);
    }
    walked.first_line_bytes += total;
    ::close(fd);
  }

  static constexpr size_t kBuffer = 64 * 1024;
  bool read_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
};

// One call through the dispatcher, as the page's bridge makes it; returns the text the page receives.
class PageBridge {
 public:
  explicit PageBridge(const fs::path& root)
      : dispatcher_(command_table(), [this] { return &state_; }, nullptr, nullptr) {
    state_.config_dirs = std::make_shared<ConfigDirectories>(root, root / "backups");
    state_.config_dirs->set_custom_config_dir(Provider::Codex, (root / ".codex").string());
  }

  // ok and the reply as the page's bridge writes it into the page.
  std::pair<bool, std::string> call(const std::string& command) {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::pair<bool, std::string>> reply;
    dispatcher_.dispatch({command, Json::object(), false, "main"}, [&](InvokeReply r) {
      std::string text = r.text ? std::move(*r.text) : r.value.dump(-1, ' ', false, Json::error_handler_t::replace);
      std::lock_guard lock(mutex);
      reply.emplace(r.ok, std::move(text));
      answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return reply.has_value(); });
    return std::move(*reply);
  }

 private:
  AppState state_;
  Dispatcher dispatcher_;
};

size_t occurrences(const std::string& text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s generate ROOT N KIND | command ROOT | floor-stat ROOT | floor-read ROOT | children ROOT\n",
                 argv[0]);
    return 2;
  }
  const std::string step = argv[1];
  const fs::path root = argv[2];
  try {
    if (step == "generate") {
      if (argc < 5) return 2;
      generate(root, std::atoi(argv[3]), argv[4]);
      return 0;
    }
    if (step == "command") {
      PageBridge bridge(root);
      const auto start = Clock::now();
      const auto [ok, text] = bridge.call("scan_codex_storage");
      const double ms = ms_since(start);
      if (!ok) throw AppError::io("scan_codex_storage failed: " + text);
      // Counted in the text rather than parsed back, so that the peak memory is the command's own: only
      // sessions have "archived", and every generated one carries its thread's title.
      std::printf("ms=%.2f\nsessions=%zu titled=%zu page_bytes=%zu\n", ms, occurrences(text, "\"archived\":"),
                  occurrences(text, "\"title\":\"session "), text.size());
    } else if (step == "floor-stat" || step == "floor-read") {
      FloorWalk floor(step == "floor-read");
      const auto start = Clock::now();
      floor.walk(root / ".codex" / "sessions");
      floor.walk(root / ".codex" / "archived_sessions");
      const double ms = ms_since(start);
      std::printf("ms=%.2f\nfloor_files=%d floor_directories=%d floor_lines=%d floor_line_bytes=%llu\n", ms,
                  floor.walked.files, floor.walked.directories, floor.walked.first_lines,
                  static_cast<unsigned long long>(floor.walked.first_line_bytes));
    } else if (step == "children") {
      // The children one after another, each as the command starts it, then a plain command.
      const CodexStorageContext context = system_storage_context(root);
      auto start = Clock::now();
      const bool running = is_codex_running();
      const double pgrep_ms = ms_since(start);
      start = Clock::now();
      const auto probed = probe_codex_cli(context.cli_candidates, context.probe_time_limit);
      const double probe_ms = ms_since(start);
      PageBridge bridge(root);
      start = Clock::now();
      const auto plain = bridge.call("release_channel_status");
      const double plain_ms = ms_since(start);
      if (!plain.first) throw AppError::io("release_channel_status failed: " + plain.second);
      // The scan is a blocking command: its call goes to a worker of that command's pool and its answer
      // comes back from there. A blocking command refused at its arguments makes the same trip and
      // does nothing else.
      start = Clock::now();
      const auto refused = bridge.call("clean_codex_cache");
      const double blocking_ms = ms_since(start);
      if (refused.first) throw AppError::io("clean_codex_cache without arguments was not refused");
      std::printf("pgrep_ms=%.2f probe_ms=%.2f candidates=%zu plain_ms=%.3f blocking_ms=%.3f\nrunning=%d cli=%d\n"
                  "blocking_floor_ms=%.2f\nms=%.2f\n",
                  pgrep_ms, probe_ms, context.cli_candidates.size(), plain_ms, blocking_ms, running, probed.has_value(),
                  std::max(pgrep_ms, probe_ms) + blocking_ms, std::max(pgrep_ms, probe_ms) + plain_ms);
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  } catch (const AppError& e) {
    std::fprintf(stderr, "failed: %s\n", e.display().c_str());
    return 1;
  }
  std::printf("load=%s\n", load_average().c_str());
  return 0;
}
