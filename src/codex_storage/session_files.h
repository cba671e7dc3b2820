#pragma once
// The stored sessions of one sessions directory of the Codex home: each rollout file with the id it
// names, the thread's title and working directory, its time and size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex_storage/storage_records.h"
#include "codex_storage/thread_index.h"

namespace orvane {

struct SessionDirectoryScan {
  std::vector<CodexStoredSession> sessions;
  uint64_t bytes = 0;  // every regular file below the directory
};

// Walks `dir` without following symbolic links (links are passed over, the directory itself
// included); files ending in ".jsonl" are sessions. A missing directory gives nothing; one that
// cannot be listed, or an entry whose type cannot be read, fails with AppError Io. Files left out are
// explained in `warnings`.
SessionDirectoryScan scan_session_directory(const std::filesystem::path& dir, bool archived, const ThreadIndex& index,
                                            std::vector<std::string>& warnings);

struct StoredSessions {
  std::vector<CodexStoredSession> sessions;  // newest first, equal times by id
  uint64_t active_bytes = 0;
  uint64_t archived_bytes = 0;
};

// Every session of the Codex home, active ("sessions") and archived ("archived_sessions"), titled from
// its thread index. Fails like `scan_session_directory`. The files are read on `reader_threads`
// threads beside the walk (by default `default_session_reader_threads`); with none the walk reads
// each file itself.
StoredSessions list_stored_sessions(const std::filesystem::path& codex_home, std::vector<std::string>& warnings,
                                    std::optional<size_t> reader_threads = std::nullopt);

// Up to three, leaving one core to the walk; none on a single core.
size_t default_session_reader_threads();

struct SessionHead {
  std::optional<std::string> id;  // canonical
  std::optional<std::string> cwd;
};

// The first "session_meta" line within the file's first 2 MiB: its payload's id (when a UUID) and cwd.
// A line that is not UTF-8 ends the search.
SessionHead read_session_head(const std::filesystem::path& file);

// The same through one buffer kept from file to file, for a scan that reads thousands of heads.
class SessionHeadReader {
 public:
  SessionHeadReader();
  SessionHead read(const std::filesystem::path& file);
  // From the start of a file already open for reading; the descriptor stays open.
  SessionHead read(int fd);

 private:
  // `bytes`: how far into the file its head ended.
  void learn_head_length(size_t bytes);

  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t first_read_;  // what a file's first read asks for
  bool learned_ = false;
};

// The rightmost 36-character window of the file name's stem that is a UUID, canonical.
std::optional<std::string> session_id_from_file_name(const std::filesystem::path& file);

}  // namespace orvane
