#include "codex_storage/session_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/file_error.h"
#include "base/json_parse.h"
#include "base/path_rules.h"
#include "base/printable_text.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "base/time_text.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
#include "codex_history/rollout_record_fields.h"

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

// The rightmost 36-character window that is a UUID, canonical.
std::optional<std::string> session_id_from_stem(std::string_view stem) {
  if (stem.size() < 36) return std::nullopt;
  for (size_t start = stem.size() - 36 + 1; start-- > 0;) {
    if (auto id = parse_uuid(stem.substr(start, 36))) return id;
  }
  return std::nullopt;
}

// Whether a directory entry's name is a session's: it ends in ".jsonl" after a stem of its own, as a
// path's extension is read (".jsonl" alone is a hidden file without one).
bool is_session_file_name(std::string_view name) {
  constexpr std::string_view kExtension = ".jsonl";
  return name.size() > kExtension.size() && name.ends_with(kExtension);
}

// What one session file gives: a session or a warning, the bytes it adds; rarely, for an entry that
// was listed as a file and has become a directory since, what the walk below it found.
struct WalkFindings;

struct SessionFileOutcome {
  std::optional<CodexStoredSession> session;
  std::optional<std::string> warning;
  uint64_t bytes = 0;
  std::unique_ptr<WalkFindings> below;
};

struct WalkFindings {
  std::vector<CodexStoredSession> sessions;
  std::vector<std::string> warnings;
  uint64_t bytes = 0;

  void take(SessionFileOutcome&& outcome);
};

// `st`: the file's own status (a regular file, not a link); `fd`: the file opened for reading, or
// nothing when it cannot be read (the id then comes from the name).
void add_session(std::string_view name, const struct stat& st, int fd, bool archived, const ThreadIndex& index,
                 SessionHeadReader& heads, SessionFileOutcome& out) {
  const SessionHead head = fd >= 0 ? heads.read(fd) : SessionHead{};
  std::optional<std::string> id = head.id;
  if (!id) id = session_id_from_stem(name.substr(0, name.size() - std::string_view(".jsonl").size()));
  if (!id) {
    out.warning = fmt::format("已跳过无法识别 ID 的会话文件：{}", utf8_lossy(name));
    return;
  }
  const auto thread = index.find(*id);
  const ThreadInfo* info = thread == index.end() ? nullptr : &thread->second;

  CodexStoredSession session;
  if (info != nullptr && info->title) session.title = printable_prefix(*info->title, kTitleLimit);
  if (session.title.empty()) session.title = fmt::format("会话 {}", id->substr(0, 8));
  session.id = std::move(*id);
  const std::optional<std::string>& cwd = info != nullptr && info->cwd ? info->cwd : head.cwd;
  if (cwd) {
    std::string path = printable_prefix(*cwd, kProjectPathLimit);
    if (!path.empty()) session.project_path = std::move(path);
  }
  std::optional<std::string> updated;
  if (info != nullptr && info->updated_ms) updated = time_text_from_ms(*info->updated_ms);
  session.updated_at = updated ? std::move(*updated) : modification_time_text(st);
  session.size_bytes = static_cast<uint64_t>(st.st_size);
  session.archived = archived;
  out.session = std::move(session);
}

void WalkFindings::take(SessionFileOutcome&& outcome) {
  bytes += outcome.bytes;
  if (outcome.session) sessions.push_back(std::move(*outcome.session));
  if (outcome.warning) warnings.push_back(std::move(*outcome.warning));
  if (outcome.below) {
    bytes += outcome.below->bytes;
    for (auto& session : outcome.below->sessions) sessions.push_back(std::move(session));
    for (auto& warning : outcome.below->warnings) warnings.push_back(std::move(warning));
  }
}

struct DirectoryCloser {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// A directory being listed, open until its last file is read, with its path: only an entry that fails
// is named by a path built from it.
struct ListedDirectory {
  std::unique_ptr<DIR, DirectoryCloser> listing;
  fs::path path;
};

// The status of an entry itself, not of what a link names. An entry that cannot be examined fails the
// scan, naming it by `path` (its directory's path and its name).
struct stat entry_status(int dir_fd, const char* name, const fs::path& path) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) throw FileError(errno, path);
  return st;
}

// Opens for reading without following a link, blocking on a FIFO or touching the access time (the
// files are the user's own; where they are not, the kernel refuses O_NOATIME and they open without).
int open_entry_for_reading(int dir_fd, const char* name) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::openat(dir_fd, name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::openat(dir_fd, name, kFlags);
  return fd;
}

// The walk below `dir_fd`, whose path is `dir`, read one file after another into `out`.
void walk_in_order(UniqueFd dir_fd, const fs::path& dir, bool archived, const ThreadIndex& index, SessionHeadReader& heads,
                   WalkFindings& out);

// An entry of `dir` that changed its type between the listing and its opening, taken as what it is now.
SessionFileOutcome changed_entry(int dir_fd, const fs::path& dir, const char* name, bool archived,
                                 const ThreadIndex& index, SessionHeadReader& heads) {
  SessionFileOutcome out;
  const struct stat st = entry_status(dir_fd, name, dir / name);
  if (S_ISDIR(st.st_mode)) {
    UniqueFd child(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid()) throw FileError(errno, dir / name);
    out.below = std::make_unique<WalkFindings>();
    walk_in_order(std::move(child), dir / name, archived, index, heads, *out.below);
  } else if (S_ISREG(st.st_mode)) {
    out.bytes = static_cast<uint64_t>(st.st_size);
    if (is_session_file_name(name)) add_session(name, st, -1, archived, index, heads, out);
  }
  return out;
}

// One session file, an entry of the directory `dir` open at `dir_fd` listed as a regular file.
SessionFileOutcome read_session_file(int dir_fd, const fs::path& dir, const char* name, bool archived,
                                     const ThreadIndex& index, SessionHeadReader& heads) {
  struct stat st {};
  const UniqueFd file(open_entry_for_reading(dir_fd, name));
  if (file.valid()) {
    if (::fstat(file.get(), &st) != 0) throw FileError(errno, dir / name);
  } else {
    st = entry_status(dir_fd, name, dir / name);
  }
  if (!S_ISREG(st.st_mode)) return changed_entry(dir_fd, dir, name, archived, index, heads);
  SessionFileOutcome out;
  out.bytes = static_cast<uint64_t>(st.st_size);
  add_session(name, st, file.get(), archived, index, heads, out);
  return out;
}

// Reads the session files a walk finds on a few pool threads beside it, while the walk lists on. Each
// file's outcome keeps the place the walk found it at, so sessions, warnings and the first failure
// come out in the order of a walk that read each file as it went. The files of one Codex home number
// in the thousands and each costs an open, a read of some 20 KB and a check of its first line: on
// several cores they take a fraction of the time one thread needs. Outcomes are handed over from the
// front of the queue as soon as they are in order, so the queue stays short however many files there
// are.
class SessionFileReaders {
 public:
  // Sessions and warnings go to `found` in order; `active_bytes` / `archived_bytes` get the sizes. At
  // most `thread_limit` threads read beside the walk; with none the walk reads every file itself.
  SessionFileReaders(const ThreadIndex& index, WalkFindings& found, uint64_t& active_bytes, uint64_t& archived_bytes,
                     size_t thread_limit)
      : index_(index),
        found_(found),
        active_bytes_(active_bytes),
        archived_bytes_(archived_bytes),
        thread_limit_(thread_limit),
        readers_("session-read", thread_limit) {
    // One head reader per thread, made here where running out of memory fails the scan, not a thread.
    spare_heads_.reserve(thread_limit_);
    for (size_t i = 0; i < thread_limit_; ++i) spare_heads_.push_back(std::make_unique<SessionHeadReader>());
  }
  ~SessionFileReaders() {
    // The reads still asked for find nothing to do; the pool, destroyed first, waits for them.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  SessionFileReaders(const SessionFileReaders&) = delete;
  SessionFileReaders& operator=(const SessionFileReaders&) = delete;

  // Queues the entry `name` of the listed directory, read later on some thread. Throws the first
  // failure among the files already read, in order.
  void add(const std::shared_ptr<ListedDirectory>& directory, const char* name, bool archived) {
    {
      const std::lock_guard lock(mutex_);
      files_.push_back(File{directory, name, archived, false, {}, {}, false});
    }
    ask_for_read();
    // Outcomes are handed over now and then; a walk far ahead of its readers lends a hand, so that the
    // queue (and the directories it keeps open) stays short.
    if (++added_ % kHandOverEvery == 0) {
      while (hand_over() > kBacklog) read_one(walk_heads_);
    }
  }

  // An outcome the walk found itself, in its place. It still waits in line to be taken like any other
  // file, so that every entry at the front of the queue has been taken before it is handed over.
  void add_found(SessionFileOutcome outcome, bool archived) {
    {
      const std::lock_guard lock(mutex_);
      files_.push_back(File{nullptr, {}, archived, true, std::move(outcome), {}, false});
    }
    ask_for_read();
  }

  // Reads what is left and hands every outcome over; throws the first failure in order, unless one
  // was thrown already (the files after it do not count).
  void finish() {
    while (!failed_ && read_one(walk_heads_)) {
    }
    {
      std::unique_lock lock(mutex_);
      finishing_ = true;
      read_.wait(lock, [&] { return in_flight_ == 0; });
    }
    if (!failed_) hand_over();
  }

 private:
  // A queued file goes through three states: waiting (at or after `next_`), taken by one reader (before
  // `next_`, not yet `read`), and read. Only the reader that took it touches it while it is taken; only
  // a read file is handed over and leaves the queue, and only from the front, so the files before
  // `next_` are always the front of the queue.
  struct File {
    std::shared_ptr<ListedDirectory> directory;  // kept open until its files are read
    std::string name;
    bool archived = false;
    bool found_by_walk = false;  // `outcome` is already there; taking the file only marks it read
    SessionFileOutcome outcome;
    std::exception_ptr error;
    bool read = false;
  };

  static constexpr size_t kBacklog = 64;
  static constexpr size_t kHandOverEvery = 16;

  // Hands over the outcomes at the front that are read; returns how many files wait to be taken.
  size_t hand_over() {
    const std::lock_guard lock(mutex_);
    assert(next_ <= files_.size());
    while (next_ > 0 && files_.front().read) {
      File& file = files_.front();
      if (file.error) {
        failed_ = true;
        std::rethrow_exception(file.error);
      }
      (file.archived ? archived_bytes_ : active_bytes_) += file.outcome.bytes;
      file.outcome.bytes = 0;
      if (file.outcome.below) {
        (file.archived ? archived_bytes_ : active_bytes_) += file.outcome.below->bytes;
        file.outcome.below->bytes = 0;
      }
      found_.take(std::move(file.outcome));
      files_.pop_front();
      --next_;
    }
    return files_.size() - next_;
  }

  // Takes the next queued file and reads it; false when none is queued.
  bool read_one(SessionHeadReader& heads) {
    File* file = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (next_ == files_.size()) return false;
      // A deque's elements stay where they are as it grows at the back and shrinks at the front.
      file = &files_[next_++];
      ++in_flight_;
    }
    read(*file, heads);
    return true;
  }

  // `file` was taken by this reader: until it is marked read, nothing else touches it.
  void read(File& file, SessionHeadReader& heads) {
    SessionFileOutcome outcome;
    std::exception_ptr error;
    if (!file.found_by_walk) {
      try {
        outcome = read_session_file(::dirfd(file.directory->listing.get()), file.directory->path, file.name.c_str(),
                                    file.archived, index_, heads);
      } catch (...) {
        error = std::current_exception();
      }
      // The last file of a directory closes it.
      file.directory.reset();
    }
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      assert(!file.read);
      if (!file.found_by_walk) file.outcome = std::move(outcome);
      file.error = error;
      file.read = true;
      last = --in_flight_ == 0 && finishing_;
    }
    if (last) read_.notify_all();
  }

  // Each queued file asks the pool for one read; where no thread can start, the walk reads every file
  // itself.
  void ask_for_read() {
    if (thread_limit_ == 0) return;
    try {
      readers_.submit([this] { read_next_queued(); });
    } catch (const std::system_error&) {
    }
  }

  // One read a pool thread was asked for: the next queued file, unless the walk took it meanwhile.
  void read_next_queued() {
    File* file = nullptr;
    std::unique_ptr<SessionHeadReader> heads;
    {
      const std::lock_guard lock(mutex_);
      // As many head readers as threads: one is spare whenever a thread asks.
      if (stopping_ || next_ == files_.size() || spare_heads_.empty()) return;
      file = &files_[next_++];
      ++in_flight_;
      heads = std::move(spare_heads_.back());
      spare_heads_.pop_back();
    }
    read(*file, *heads);
    const std::lock_guard lock(mutex_);
    spare_heads_.push_back(std::move(heads));  // within the capacity reserved when they were made
  }

  const ThreadIndex& index_;
  WalkFindings& found_;
  uint64_t& active_bytes_;
  uint64_t& archived_bytes_;
  const size_t thread_limit_;
  SessionHeadReader walk_heads_;
  std::mutex mutex_;
  std::condition_variable read_;
  std::deque<File> files_;
  std::vector<std::unique_ptr<SessionHeadReader>> spare_heads_;  // the pool threads' head readers not in use
  size_t next_ = 0;       // the first file not yet taken
  size_t in_flight_ = 0;  // taken and being read
  size_t added_ = 0;
  bool finishing_ = false;  // the walk waits for the last files
  bool stopping_ = false;
  bool failed_ = false;  // a file's failure was thrown
  // Last, so that it is destroyed first: its threads touch the queue until they end.
  ThreadPool readers_;
};

class SessionWalk {
 public:
  // Read in order, file by file, into `findings`.
  SessionWalk(bool archived, const ThreadIndex& index, SessionHeadReader& heads, WalkFindings& findings)
      : archived_(archived), index_(index), heads_(&heads), findings_(&findings) {}
  // Session files handed to `readers`; the other files' bytes counted into `findings`.
  SessionWalk(bool archived, const ThreadIndex& index, SessionFileReaders& readers, WalkFindings& findings)
      : archived_(archived), index_(index), readers_(&readers), findings_(&findings) {}

  // Lists the directory open at `dir`, whose path is `dir_path`, and everything below it. Entries are
  // opened and examined relative to their directory: no path is walked again per file (one is built
  // only to name an entry that fails), and the listing's entry type spares a status call for
  // directories and links.
  void walk(UniqueFd dir, const fs::path& dir_path) {
    DIR* opened = ::fdopendir(dir.get());
    if (opened == nullptr) throw FileError(errno, dir_path);
    const int dir_fd = dir.release();  // the listing owns it now
    const auto listing = std::make_shared<ListedDirectory>(
        ListedDirectory{std::unique_ptr<DIR, DirectoryCloser>(opened), dir_path});
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing->listing.get());
      if (entry == nullptr) {
        if (errno != 0) throw FileError(errno, dir_path);
        return;
      }
      visit(listing, dir_fd, entry->d_name, entry->d_type);
    }
  }

 private:
  void visit(const std::shared_ptr<ListedDirectory>& listing, int dir_fd, const char* name, unsigned char type) {
    if (is_self_or_parent_name(name)) return;
    const fs::path& dir = listing->path;
    struct stat st {};
    if (type == DT_UNKNOWN) {
      st = entry_status(dir_fd, name, dir / name);
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      UniqueFd child(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) {
        // Replaced by something else since it was listed: examined as what it is now.
        if (errno == ENOTDIR || errno == ELOOP) return changed(dir_fd, dir, name);
        throw FileError(errno, dir / name);
      }
      walk(std::move(child), dir / name);
    } else if (type == DT_REG) {
      if (!is_session_file_name(name)) {
        st = entry_status(dir_fd, name, dir / name);
        if (S_ISREG(st.st_mode)) findings_->bytes += static_cast<uint64_t>(st.st_size);
        return;
      }
      if (readers_ != nullptr) return readers_->add(listing, name, archived_);
      findings_->take(read_session_file(dir_fd, dir, name, archived_, index_, *heads_));
    }
  }

  void changed(int dir_fd, const fs::path& dir, const char* name) {
    if (readers_ == nullptr) return findings_->take(changed_entry(dir_fd, dir, name, archived_, index_, *heads_));
    SessionHeadReader heads;
    readers_->add_found(changed_entry(dir_fd, dir, name, archived_, index_, heads), archived_);
  }

  bool archived_;
  const ThreadIndex& index_;
  SessionHeadReader* heads_ = nullptr;
  SessionFileReaders* readers_ = nullptr;
  WalkFindings* findings_;
};

void walk_in_order(UniqueFd dir_fd, const fs::path& dir, bool archived, const ThreadIndex& index, SessionHeadReader& heads,
                   WalkFindings& out) {
  SessionWalk(archived, index, heads, out).walk(std::move(dir_fd), dir);
}

// Newest first, equal times by id, equal ones in the order found. The order is worked out on
// positions and then applied by moving each record once, without a second list of records.
void sort_newest_first(std::vector<CodexStoredSession>& sessions) {
  std::vector<size_t> order(sessions.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const CodexStoredSession& x = sessions[a];
    const CodexStoredSession& y = sessions[b];
    if (x.updated_at != y.updated_at) return x.updated_at > y.updated_at;
    if (x.id != y.id) return x.id < y.id;
    return a < b;
  });
  // Place `order[i]` at `i`, cycle by cycle; a placed position points at itself.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    CodexStoredSession held = std::move(sessions[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      sessions[at] = std::move(sessions[from]);
      order[at] = at;
      at = from;
    }
    sessions[at] = std::move(held);
    order[at] = at;
  }
}

// The sessions folder `dir` open for listing, or nothing when it is missing or not a directory.
UniqueFd open_sessions_directory(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return UniqueFd();
    throw FileError(errno, dir);
  }
  if (!S_ISDIR(st.st_mode)) return UniqueFd();
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Replaced by a link or a file since: nothing to list.
  if (!dir_fd.valid() && errno != ENOTDIR && errno != ELOOP) throw FileError(errno, dir);
  return dir_fd;
}

}  // namespace

SessionHeadReader::SessionHeadReader()
    : buffer_(std::make_unique_for_overwrite<char[]>(kFirstRead)), capacity_(kFirstRead), first_read_(kFirstRead) {}

SessionHead SessionHeadReader::read(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return SessionHead{};
  return read(fd.get());
}

SessionHead SessionHeadReader::read(int fd) {
  SessionHead head;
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
      if (decide_head_line(line, head)) {
        learn_head_length(total - filled + end + 1);
        return head;
      }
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
    size_t want = std::min(capacity_ - filled, kHeadLimit - total);
    if (total == 0) want = std::min(want, first_read_);
    ssize_t n = 0;
    if (want > 0) {
      n = ::read(fd, buffer_.get() + filled, want);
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

void SessionHeadReader::learn_head_length(size_t bytes) {
  // Copying a file's bytes is most of what a head costs, and the heads of one Codex home are much
  // alike (the same instructions): later files are first read as far as the longest head so far, plus
  // a margin. A longer head costs one more read, nothing else.
  constexpr size_t kMargin = 1024;
  const size_t wanted = std::min(bytes + kMargin, capacity_);
  first_read_ = learned_ ? std::max(first_read_, wanted) : wanted;
  learned_ = true;
}

SessionHead read_session_head(const fs::path& file) { return SessionHeadReader().read(file); }

std::optional<std::string> session_id_from_file_name(const fs::path& file) {
  return session_id_from_stem(file.stem().string());
}

SessionDirectoryScan scan_session_directory(const fs::path& dir, bool archived, const ThreadIndex& index,
                                            std::vector<std::string>& warnings) {
  SessionDirectoryScan scan;
  UniqueFd dir_fd = open_sessions_directory(dir);
  if (!dir_fd.valid()) return scan;
  WalkFindings found;
  SessionHeadReader heads;
  walk_in_order(std::move(dir_fd), dir, archived, index, heads, found);
  scan.sessions = std::move(found.sessions);
  scan.bytes = found.bytes;
  for (auto& warning : found.warnings) warnings.push_back(std::move(warning));
  return scan;
}

size_t default_session_reader_threads() {
  constexpr size_t kThreads = 3;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min<size_t>(kThreads, cores - 1);
}

StoredSessions list_stored_sessions(const fs::path& codex_home, std::vector<std::string>& warnings,
                                    std::optional<size_t> reader_threads) {
  const ThreadIndex index = build_thread_index(codex_home, warnings);
  StoredSessions stored;
  WalkFindings found;
  // The index usually knows every session: one allocation instead of a list grown and moved in steps.
  found.sessions.reserve(index.size());
  WalkFindings active_others;  // the bytes of files that are not sessions
  WalkFindings archived_others;
  {
    SessionFileReaders readers(index, found, stored.active_bytes, stored.archived_bytes,
                               reader_threads.value_or(default_session_reader_threads()));
    // A failing walk fails the scan, unless a file it found before the failure failed first.
    std::exception_ptr walk_failure;
    try {
      for (const bool in_archive : {false, true}) {
        const fs::path dir = codex_home / (in_archive ? "archived_sessions" : "sessions");
        UniqueFd dir_fd = open_sessions_directory(dir);
        if (!dir_fd.valid()) continue;
        SessionWalk(in_archive, index, readers, in_archive ? archived_others : active_others).walk(std::move(dir_fd), dir);
      }
    } catch (...) {
      walk_failure = std::current_exception();
    }
    readers.finish();
    if (walk_failure) std::rethrow_exception(walk_failure);
  }
  stored.active_bytes += active_others.bytes;
  stored.archived_bytes += archived_others.bytes;
  stored.sessions = std::move(found.sessions);
  for (auto& warning : found.warnings) warnings.push_back(std::move(warning));
  sort_newest_first(stored.sessions);
  return stored;
}

}  // namespace orvane
