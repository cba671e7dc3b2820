/*
 * Hands out lines from a fixed buffer that fill() refills. A line that crosses a block boundary is
 * gathered in joined_, so next() returns a view into the buffer when the line lies whole there,
 * and into joined_ otherwise.
 */
#include "codex_history/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_error.h"

namespace orvane {

LineReader::LineReader(int fd, size_t buffer_size)
    : fd_(fd), size_(buffer_size), buffer_(std::make_unique<char[]>(buffer_size)) {}

// Reads the next block into the buffer (whose contents have all been handed out); false at end of file.
bool LineReader::fill() {
  while (!eof_) {
    const ssize_t n = ::read(fd_, buffer_.get(), size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, {});  // only the descriptor is known here
    }
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    // A zero-byte read sets eof_, so later calls return false without calling read again.
    if (n == 0) eof_ = true;
    return n > 0;
  }
  return false;
}

bool LineReader::next(std::string_view& line) {
  // Clearing here ends the life of any view into joined_ that the previous call handed out.
  joined_.clear();
  while (true) {
    if (begin_ < end_) {
      const char* start = buffer_.get() + begin_;
      const void* newline = std::memchr(start, '\n', end_ - begin_);
      if (newline != nullptr) {
        const size_t n = static_cast<const char*>(newline) - start + 1;
        begin_ += n;
        if (joined_.empty()) {
          line = std::string_view(start, n);
        } else {
          joined_.append(start, n);
          line = joined_;
        }
        return true;
      }
      // No newline in the rest of the block: the partial line is kept and the next block is read.
      joined_.append(start, end_ - begin_);
      begin_ = end_;
    }
    if (!fill()) {
      // At end of file the leftover bytes are the last line, without its newline; when none are
      // left, there are no more lines.
      line = joined_;
      return !joined_.empty();
    }
  }
}

bool LineReader::next(std::string& line) {
  std::string_view view;
  const bool more = next(view);
  line.assign(view.data(), view.size());
  return more;
}

}  // namespace orvane
