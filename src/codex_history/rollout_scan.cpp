#include "codex_history/rollout_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/json_parse.h"
#include "codex_history/codex_locations.h"
#include "codex_history/directory_listing.h"
#include "codex_history/history_paths.h"
#include "codex_history/line_reader.h"
#include "codex_history/rollout_record_fields.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "base/unique_fd.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool is_rollout_name(const std::string& name) {
  return name.size() >= 14 && name.starts_with("rollout-") && name.ends_with(".jsonl") && !utf8_fault(name);
}

// Path order, component by component, is the order of a walk that takes each directory's entries by
// name: so only the entries of the directories on the way down are held, never the list of all files.
void walk(const fs::path& dir, const std::function<void(const fs::path&)>& visit) {
  std::vector<std::pair<std::string, bool>> entries;  // name, whether it is a directory
  for_each_directory_entry(dir, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) throw FileError(ec.value(), entry.path());
    if (fs::is_symlink(status)) return;
    std::string name = entry.path().filename().native();
    if (fs::is_directory(status)) {
      entries.emplace_back(std::move(name), true);
    } else if (fs::is_regular_file(status) && is_rollout_name(name)) {
      entries.emplace_back(std::move(name), false);
    }
  });
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, directory] : entries) {
    if (directory) {
      walk(dir / name, visit);
    } else {
      visit(dir / name);
    }
  }
}

// Which of the texts the scan looks for a line contains. Each holds an underscore, so one pass over
// the line's underscores finds them all instead of one search through the whole line per text.
struct LineMarkers {
  bool encrypted_content = false;  // "\"encrypted_content\"", quotes included
  bool session_meta = false;
  bool event_msg = false;
  bool user_message = false;
  bool user_input = false;
};

LineMarkers find_markers(std::string_view line) {
  struct Needle {
    std::string_view text;
    size_t underscore;
    bool LineMarkers::*flag;
  };
  static constexpr Needle kNeedles[] = {
      {"\"encrypted_content\"", 10, &LineMarkers::encrypted_content},
      {"session_meta", 7, &LineMarkers::session_meta},
      {"event_msg", 5, &LineMarkers::event_msg},
      {"user_message", 4, &LineMarkers::user_message},
      {"user_input", 4, &LineMarkers::user_input},
  };
  LineMarkers markers;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* at = begin; at < end;) {
    const void* found = std::memchr(at, '_', static_cast<size_t>(end - at));
    if (found == nullptr) break;
    const auto here = static_cast<size_t>(static_cast<const char*>(found) - begin);
    for (const Needle& needle : kNeedles) {
      if (here < needle.underscore) continue;
      const size_t start = here - needle.underscore;
      if (line.size() - start >= needle.text.size() && line.compare(start, needle.text.size(), needle.text) == 0) {
        markers.*needle.flag = true;
      }
    }
    at = static_cast<const char*>(found) + 1;
  }
  return markers;
}

std::string_view line_ending(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with("\n")) return "\n";
  return {};
}

// What one parsed rollout record says, whichever way it was read.
struct RecordFacts {
  bool user_input = false;
  bool session_meta = false;
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::string provider;  // empty when missing or not a text
};

RecordFacts facts_of(const RolloutRecordFields& fields) {
  RecordFacts facts;
  if (!fields.object || !fields.type) return facts;
  if (*fields.type == "event_msg") {
    facts.user_input = fields.payload_object &&
                       (fields.payload_type == std::string_view("user_message") ||
                        fields.payload_type == std::string_view("user_input"));
    return facts;
  }
  if (*fields.type != "session_meta" || !fields.payload_object) return facts;
  facts.session_meta = true;
  if (fields.id) facts.id = std::string(*fields.id);
  if (fields.cwd) facts.cwd = std::string(*fields.cwd);
  if (fields.model_provider) facts.provider = std::string(*fields.model_provider);
  return facts;
}

RecordFacts facts_of(const SortedJson& value) {
  RecordFacts facts;
  if (!value.is_object()) return facts;
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return facts;
  const auto payload = value.find("payload");
  if (*type == "event_msg") {
    if (payload != value.end() && payload->is_object()) {
      const auto kind = payload->find("type");
      facts.user_input = kind != payload->end() && (*kind == "user_message" || *kind == "user_input");
    }
    return facts;
  }
  if (*type != "session_meta" || payload == value.end() || !payload->is_object()) return facts;
  facts.session_meta = true;
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = payload->find(name);
    if (it == payload->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  facts.id = text("id");
  facts.cwd = text("cwd");
  facts.provider = text("model_provider").value_or("");
  return facts;
}

// The members of a record: from the quick pass over its text, or, where that is unsure, from the
// full parse. A line that is not JSON says nothing.
RecordFacts read_rollout_record(std::string_view body) {
  if (const auto fields = scan_rollout_record(body)) return facts_of(*fields);
  return facts_of(try_parse_sorted_json(body).value_or(SortedJson()));
}

struct FileHead {
  std::string id;
  std::optional<std::string> cwd;
};

}  // namespace

void for_each_rollout_file(const fs::path& codex_home, const std::function<void(const fs::path&)>& visit) {
  // The two trees are siblings: in path order "archived_sessions" comes first.
  for (const char* name : {"archived_sessions", "sessions"}) {
    const fs::path dir = codex_home / name;
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (ec || !fs::exists(status)) continue;
    walk(dir, visit);
  }
}

std::vector<fs::path> discover_rollout_files(const fs::path& codex_home) {
  std::vector<fs::path> files;
  for_each_rollout_file(codex_home, [&](const fs::path& path) { files.push_back(path); });
  return files;
}

std::string rewrite_session_meta(const SortedJson& object, const std::string& target) {
  SortedJson copy = object;
  copy["payload"]["model_provider"] = target;
  try {
    return copy.dump(-1, ' ', false, SortedJson::error_handler_t::strict);
  } catch (const SortedJson::exception& e) {
    throw AppError::json(e.what());
  }
}

std::string migrate_session_meta_line(std::string_view line, const std::string& target) {
  const std::string_view ending = line_ending(line);
  const SortedJson value = try_parse_sorted_json(line.substr(0, line.size() - ending.size())).value_or(SortedJson());
  if (!value.is_object() || !value.contains("payload") || !value["payload"].is_object()) {
    throw AppError::json("session_meta 行已不是 JSON 对象");
  }
  std::string out = rewrite_session_meta(value, target);
  out += ending;
  return out;
}

namespace {

// What one rollout file says, read on its own (possibly beside other files on other threads); the
// scan takes these in path order.
struct FileScan {
  std::exception_ptr failure;
  std::optional<std::string> skipped;  // the name listed when the file was in use
  RolloutPlan plan;                    // lines without their texts' places
  std::vector<std::pair<uint64_t, std::string>> originals;  // each changed line's number and text
  std::vector<std::string> migrated;                        // with `keep_texts`, each one's new text
  std::vector<FileHead> heads;
  bool user_input = false;
  bool encrypted = false;
};

void read_rollout_file(const fs::path& path, const fs::path& codex_home, const std::string& target, bool keep_texts,
                       FileScan& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    if (error == EACCES || error == EPERM || error == 32 || error == 33) {
      out.skipped = display_relative_to_parent(path, codex_home);
      return;
    }
    throw FileError(error, path);
  }
  LineReader reader(fd.get());
  Sha256Stream digest;
  RolloutPlan& plan = out.plan;
  plan.path = path;
  std::string_view line;
  for (uint64_t index = 0; reader.next(line); ++index) {
    digest.update(line);
    if (auto fault = utf8_fault(line)) {
      throw AppError::io(fmt::format("{} 不是有效 UTF-8：{}", path_text(path), *fault));
    }
    const LineMarkers markers = find_markers(line);
    if (markers.encrypted_content) out.encrypted = true;
    const std::string_view ending = line_ending(line);
    const std::string_view body(line.data(), line.size() - ending.size());
    const bool meta = markers.session_meta;
    const bool maybe_input = !out.user_input && markers.event_msg && (markers.user_message || markers.user_input);
    if (!meta && !maybe_input) continue;
    RecordFacts record = read_rollout_record(body);
    if (record.user_input) out.user_input = true;
    if (!record.session_meta) continue;
    if (record.id) {
      std::string trimmed(trim_white_space(*record.id));
      if (!trimmed.empty()) {
        FileHead head{std::move(trimmed), std::nullopt};
        if (record.cwd) {
          std::string normalized = normalize_workspace_path(*record.cwd);
          if (!normalized.empty()) head.cwd = std::move(normalized);
        }
        out.heads.push_back(std::move(head));
      }
    }
    if (record.provider == target) continue;
    LineChangeRecord change;
    change.index = index;
    change.source_provider = record.provider.empty() ? kMissingProvider : record.provider;
    // Only an apply writes the line: a preview neither keeps its text nor rewrites it (writing a
    // parsed object again cannot fail, its strings came out of valid UTF-8). Both texts go to the
    // store, so that the backup and the rewrite need not parse the line again.
    if (keep_texts) {
      std::string migrated = migrate_session_meta_line(line, target);
      change.original_digest = sha256_hex(line);
      change.migrated_digest = sha256_hex(migrated);
      out.migrated.push_back(std::move(migrated));
    }
    plan.lines.push_back(std::move(change));
    out.originals.emplace_back(index, std::string(line));
  }
  plan.fingerprint = digest.finish_hex();
  if (keep_texts && !plan.lines.empty()) plan.modified = file_modified_time(path);
}

// Rollout files read ahead on a few pool threads while the scan takes them, in path order, as they
// are ready: at most kWindow files are between being handed in and being taken, so the texts held stay
// few. Each file handed in asks the pool for one read of the oldest file no one has begun; a file the
// scan wants before any thread began it is read on the scan's own thread. A read holds no lock; the one
// lock guards only the window's states.
class ReadAhead {
 public:
  using Read = std::function<void(const fs::path&, FileScan&)>;

  explicit ReadAhead(Read read)
      : read_(std::move(read)), readers_("rollout-read", std::min(std::max(1u, std::thread::hardware_concurrency()),
                                                                   kMostReaders)) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    // The reads still asked for find nothing to do; the pool, destroyed first, waits for them.
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }

  // False when the window is full: take the oldest first.
  bool can_add() const { return count_ < kWindow; }
  void add(fs::path path) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Slot& slot = slots_[(first_ + count_) % kWindow];
      slot.path = std::move(path);
      slot.result = FileScan{};
      slot.state = State::Waiting;
      ++count_;
    }
    // A short history is read on the scan's own thread alone; reading ahead starts once the window
    // has filled, with a read asked for every file in it.
    if (!started_ && count_ < kWindow) return;
    const size_t reads = started_ ? 1 : kWindow;
    started_ = true;
    for (size_t i = 0; i < reads; ++i) ask_for_read();
  }
  bool empty() const { return count_ == 0; }
  // The oldest file's result, once it is read.
  FileScan take() {
    std::unique_lock<std::mutex> hold(mutex_);
    Slot& slot = slots_[first_];
    if (slot.state == State::Waiting) {
      // No thread has begun it (or there are none): read it here.
      slot.state = State::Reading;
      hold.unlock();
      run(slot);
      hold.lock();
    }
    ready_.wait(hold, [&] { return slot.state == State::Ready; });
    FileScan out = std::move(slot.result);
    slot.state = State::Free;
    first_ = (first_ + 1) % kWindow;
    --count_;
    return out;
  }

 private:
  static constexpr size_t kWindow = 16;
  static constexpr unsigned kMostReaders = 4;
  enum class State { Free, Waiting, Reading, Ready };
  struct Slot {
    fs::path path;
    FileScan result;
    State state = State::Free;
  };

  void ask_for_read() {
    try {
      readers_.submit([this] { read_oldest_waiting(); });
    } catch (const std::system_error&) {
      // No thread could start: `take` reads the file itself.
    }
  }

  void read_oldest_waiting() {
    Slot* next = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_) return;
      for (size_t i = 0; i < count_ && next == nullptr; ++i) {
        Slot& slot = slots_[(first_ + i) % kWindow];
        if (slot.state == State::Waiting) next = &slot;
      }
      if (next == nullptr) return;  // `take` read it meanwhile
      next->state = State::Reading;
    }
    run(*next);
  }

  void run(Slot& slot) {
    try {
      read_(slot.path, slot.result);
    } catch (...) {
      slot.result.failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      slot.state = State::Ready;
    }
    ready_.notify_all();
  }

  Read read_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::array<Slot, kWindow> slots_;
  size_t first_ = 0;
  size_t count_ = 0;  // changed only by the scan's own thread
  bool stopping_ = false;
  bool started_ = false;
  // Last, so that it is destroyed first: its threads touch the window until they end.
  ThreadPool readers_;
};

}  // namespace

RolloutScan scan_rollouts(const fs::path& codex_home, const std::string& target, SnapshotTokenHash& token,
                          SegmentStore* store) {
  RolloutScan scan;
  const bool keep_texts = store != nullptr;
  const auto take = [&](FileScan file) {
    ++scan.files_scanned;
    if (file.failure) std::rethrow_exception(file.failure);
    if (file.skipped) {
      scan.skipped_locked_files.push_back(std::move(*file.skipped));
      return;
    }
    RolloutPlan& plan = file.plan;
    if (!plan.lines.empty()) token.add_rollout(plan.path, plan.fingerprint, file.originals);
    for (const auto& head : file.heads) scan.heads.add(head.id, head.cwd, file.user_input);
    if (plan.lines.empty()) return;
    ++scan.files_to_change;
    scan.lines_to_change += plan.lines.size();
    for (const auto& change : plan.lines) ++scan.lines_by_provider[change.source_provider];
    if (file.encrypted) ++scan.encrypted_content_files;
    if (store == nullptr) return;
    for (size_t k = 0; k < plan.lines.size(); ++k) {
      plan.lines[k].original = store->put(file.originals[k].second);
      plan.lines[k].migrated = store->put(file.migrated[k]);
    }
    scan.rollouts.add(plan, *store);
  };
  ReadAhead ahead([&](const fs::path& path, FileScan& out) {
    read_rollout_file(path, codex_home, target, keep_texts, out);
  });
  for_each_rollout_file(codex_home, [&](const fs::path& path) {
    if (!ahead.can_add()) take(ahead.take());
    ahead.add(path);
  });
  while (!ahead.empty()) take(ahead.take());
  scan.heads.finish();
  return scan;
}

}  // namespace orvane
