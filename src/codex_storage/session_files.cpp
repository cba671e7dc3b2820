#include "codex_storage/session_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "codex_history/directory_listing.h"
#include "codex_history/line_reader.h"
#include "codex_history/rollout_record_fields.h"
#include "codex_storage/printable_text.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeadLimit = 2 * 1024 * 1024;
// The first read: a rollout's first line (some 20 KB of instructions) usually fits.
constexpr size_t kFirstRead = 32 * 1024;
constexpr size_t kTitleLimit = 160;
constexpr size_t kProjectPathLimit = 300;

// Whether the line decides the head; fills `head` from a session_meta line.
bool read_head_line(std::string_view line, SessionHead& head) {
  const std::optional<SortedJson> parsed = try_parse_sorted_json(line);
  if (!parsed || !parsed->is_object()) return false;
  const SortedJson& value = *parsed;
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string() || type->get_ref<const std::string&>() != "session_meta") return false;
  const auto payload = value.find("payload");
  if (payload != value.end() && payload->is_object()) {
    const auto id = payload->find("id");
    if (id != payload->end() && id->is_string()) head.id = parse_uuid(id->get_ref<const std::string&>());
    const auto cwd = payload->find("cwd");
    if (cwd != payload->end() && cwd->is_string()) head.cwd = cwd->get<std::string>();
  }
  return true;
}

// Whether the line decides the head, as read_head_line says; the checking scanner reads the line when
// it is sure, the full parse when it is not. Lines that are not UTF-8 end the search.
bool decide_head_line(std::string_view line, SessionHead& head) {
  const std::optional<RolloutRecordFields> fields = scan_rollout_record(line);
  if (!fields) return utf8_fault(line) || read_head_line(line, head);
  if (!fields->object) return utf8_fault(line).has_value();
  if (fields->type != std::string_view("session_meta")) return false;
  if (fields->payload_object) {
    if (fields->id) head.id = parse_uuid(*fields->id);
    if (fields->cwd) head.cwd = std::string(*fields->cwd);
  }
  return true;
}

// The time as RFC 3339 when it lies within the range this program's time type holds.
std::optional<std::string> time_text_from_ms(int64_t ms) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000;
  if (ms > kLimit || ms < -kLimit) return std::nullopt;
  return rfc3339_utc(SystemTime(std::chrono::milliseconds(ms)));
}

std::string modification_time_text(const struct stat& st) {
  const auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return rfc3339_utc(SystemTime(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch)));
}

// `st`: the file's own status (a regular file, not a link).
void add_session(const fs::path& file, const struct stat& st, bool archived, const ThreadIndex& index,
                 SessionHeadReader& heads, SessionDirectoryScan& scan, std::vector<std::string>& warnings) {
  const SessionHead head = heads.read(file);
  std::optional<std::string> id = head.id;
  if (!id) id = session_id_from_file_name(file);
  if (!id) {
    const std::string name = file.has_filename() ? utf8_lossy(file.filename().string()) : "unknown";
    warnings.push_back(fmt::format("已跳过无法识别 ID 的会话文件：{}", name));
    return;
  }
  const auto thread = index.find(*id);
  const ThreadInfo* info = thread == index.end() ? nullptr : &thread->second;

  CodexStoredSession session;
  session.id = *id;
  if (info != nullptr && info->title) session.title = printable_prefix(*info->title, kTitleLimit);
  if (session.title.empty()) session.title = fmt::format("会话 {}", id->substr(0, 8));
  const std::optional<std::string>& cwd = info != nullptr && info->cwd ? info->cwd : head.cwd;
  if (cwd) {
    std::string path = printable_prefix(*cwd, kProjectPathLimit);
    if (!path.empty()) session.project_path = std::move(path);
  }
  std::optional<std::string> updated;
  if (info != nullptr && info->updated_ms) updated = time_text_from_ms(*info->updated_ms);
  session.updated_at = updated ? *updated : modification_time_text(st);
  session.size_bytes = static_cast<uint64_t>(st.st_size);
  session.archived = archived;
  scan.sessions.push_back(std::move(session));
}

void walk(const fs::path& dir, bool archived, const ThreadIndex& index, SessionHeadReader& heads,
          SessionDirectoryScan& scan, std::vector<std::string>& warnings) {
  for_each_directory_entry(dir, [&](const fs::directory_entry& entry) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) throw AppError::io_errno(errno);
    if (S_ISDIR(st.st_mode)) {
      walk(entry.path(), archived, index, heads, scan, warnings);
    } else if (S_ISREG(st.st_mode)) {
      scan.bytes += static_cast<uint64_t>(st.st_size);
      if (entry.path().extension() == ".jsonl") add_session(entry.path(), st, archived, index, heads, scan, warnings);
    }
  });
}

}  // namespace

SessionHeadReader::SessionHeadReader()
    : buffer_(std::make_unique_for_overwrite<char[]>(kFirstRead)), capacity_(kFirstRead) {}

SessionHead SessionHeadReader::read(const fs::path& file) {
  SessionHead head;
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return head;
  // Lines are handed over where they lie in the buffer. A line longer than the buffer grows it, up
  // to the head limit; what is pending at the limit, the end of the file or a read error is the last
  // line.
  size_t filled = 0;  // bytes in the buffer
  size_t start = 0;   // of the current line
  size_t searched = 0;
  size_t total = 0;
  bool more = true;
  for (;;) {
    const void* newline = std::memchr(buffer_.get() + searched, '\n', filled - searched);
    if (newline != nullptr || (!more && start < filled)) {
      const size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - buffer_.get())
                                            : filled;
      std::string_view line(buffer_.get() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (decide_head_line(line, head)) return head;
      start = searched = newline != nullptr ? end + 1 : filled;
      continue;
    }
    if (!more) return head;
    searched = filled;
    if (start > 0) {
      std::memmove(buffer_.get(), buffer_.get() + start, filled - start);
      filled -= start;
      searched -= start;
      start = 0;
    }
    if (filled == capacity_) {
      const size_t grown = std::min(capacity_ * 2, kHeadLimit);
      auto larger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(larger.get(), buffer_.get(), filled);
      buffer_ = std::move(larger);
      capacity_ = grown;
    }
    const size_t want = std::min(capacity_ - filled, kHeadLimit - total);
    ssize_t n = 0;
    if (want > 0) {
      n = ::read(fd.get(), buffer_.get() + filled, want);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) {
      more = false;
    } else {
      filled += static_cast<size_t>(n);
      total += static_cast<size_t>(n);
    }
  }
}

SessionHead read_session_head(const fs::path& file) { return SessionHeadReader().read(file); }

std::optional<std::string> session_id_from_file_name(const fs::path& file) {
  const std::string stem = file.stem().string();
  if (stem.size() < 36) return std::nullopt;
  for (size_t start = stem.size() - 36 + 1; start-- > 0;) {
    const std::string_view window(stem.data() + start, 36);
    if (auto id = parse_uuid(window)) return id;
  }
  return std::nullopt;
}

SessionDirectoryScan scan_session_directory(const fs::path& dir, bool archived, const ThreadIndex& index,
                                            std::vector<std::string>& warnings) {
  SessionDirectoryScan scan;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return scan;
    throw AppError::io_errno(errno);
  }
  if (!S_ISDIR(st.st_mode)) return scan;
  SessionHeadReader heads;
  walk(dir, archived, index, heads, scan, warnings);
  return scan;
}

StoredSessions list_stored_sessions(const fs::path& codex_home, std::vector<std::string>& warnings) {
  const ThreadIndex index = build_thread_index(codex_home, warnings);
  SessionDirectoryScan active = scan_session_directory(codex_home / "sessions", false, index, warnings);
  SessionDirectoryScan archived = scan_session_directory(codex_home / "archived_sessions", true, index, warnings);
  StoredSessions stored;
  stored.active_bytes = active.bytes;
  stored.archived_bytes = archived.bytes;
  stored.sessions = std::move(active.sessions);
  for (auto& session : archived.sessions) stored.sessions.push_back(std::move(session));
  std::stable_sort(stored.sessions.begin(), stored.sessions.end(), [](const auto& a, const auto& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.id < b.id;
  });
  return stored;
}

}  // namespace orvane
