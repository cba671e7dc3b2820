/*
 * Appends texts to an unnamed file and reads them back by offset and size. `put` gathers texts in
 * `pending_` and writes them once the batch would pass 256 KiB, so a text's place counts written
 * and pending bytes together. `get` flushes first when a place reaches into the pending part, then
 * reads from the file.
 */
#include "codex_history/segment_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <system_error>

#include "base/app_error.h"
#include "base/file_error.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPendingLimit = 256 * 1024;

// Creates the folder owner-only, and only when it is missing; an existing folder keeps its mode.
int create_unnamed_file(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw FileError(ec.value(), dir);
    if (::chmod(dir.c_str(), 0700) != 0) throw FileError(errno, dir);
  }
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a named one, unlinked at once.
  std::string pattern = (dir / ".orvane-segments-XXXXXX").string();
  // Unlinked straight after creation, so like the unnamed file it disappears when its descriptor
  // closes.
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named < 0) throw FileError(errno, dir);
  ::unlink(pattern.c_str());
  return named;
}

}  // namespace

SegmentStore::SegmentStore(const fs::path& dir) : fd_(create_unnamed_file(dir)) {}

// The store's file has no name (or lost it at once): its failures speak of "the file".
void SegmentStore::flush() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t n = ::pwrite(fd_.get(), rest.data(), rest.size(), static_cast<off_t>(written_));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, {});
    }
    rest.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  pending_.clear();
}

StoredText SegmentStore::put(std::string_view text) {
  // Taken before any flush, which only moves bytes from pending to written and leaves their sum
  // alone. With 1000 bytes written and 200 pending, a 300 KiB text gets offset 1200. Being over
  // the limit, it is written alone after those 200 are flushed.
  const StoredText place{written_ + pending_.size(), text.size()};
  if (pending_.size() + text.size() > kPendingLimit) flush();
  if (text.size() > kPendingLimit) {
    pending_ = text;
    flush();
    pending_.shrink_to_fit();
  } else {
    pending_.append(text);
  }
  return place;
}

std::string SegmentStore::get(const StoredText& place) {
  assert(place.offset + place.size <= written_ + pending_.size());  // a place `put` handed out
  if (place.offset + place.size > written_) flush();
  std::string out(place.size, '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(place.offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, {});
    }
    // A read of zero bytes means the file ended before the place did.
    if (n == 0) throw AppError::io("分段存储不完整");
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace orvane
