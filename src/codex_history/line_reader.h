#pragma once
// Reads a file line by line through a fixed buffer: a line is the bytes up to and including "\n", the
// last one may lack it. Only the current line is held in memory.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class LineReader {
 public:
  // Takes a descriptor open for reading; does not close it. The buffer is large enough that a
  // rollout's 20 KB session_meta line is usually read in one piece, with few read calls per file.
  explicit LineReader(int fd, size_t buffer_size = 64 * 1024);
  // Fills `line` with the next line; false at end of file. Read failures throw AppError Io.
  bool next(std::string& line);
  // The same, without copying a line that lies whole in the buffer: `line` is valid until the next
  // call.
  bool next(std::string_view& line);

 private:
  bool fill();

  int fd_;
  size_t size_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  std::string joined_;  // a line that spans more than one read
};

}  // namespace orvane
