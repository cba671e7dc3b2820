#pragma once
// Line texts of a history migration kept on disk instead of in memory: an unnamed, owner-only file
// (it has no name in any directory and disappears with its descriptor) to which texts are appended
// and from which they are read back by place. A plan or a restore of many thousands of sessions then
// holds only where each text is, not the text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace orvane {

struct StoredText {
  uint64_t offset = 0;
  uint64_t size = 0;
};

class SegmentStore {
 public:
  // Creates the file in `dir` (created 0700 when missing). Failures are AppError Io.
  explicit SegmentStore(const std::filesystem::path& dir);
  SegmentStore(const SegmentStore&) = delete;
  SegmentStore& operator=(const SegmentStore&) = delete;

  StoredText put(std::string_view text);
  std::string get(const StoredText& place);

 private:
  void flush();

  UniqueFd fd_;
  uint64_t written_ = 0;  // bytes already in the file
  std::string pending_;   // appended after them, not yet written
};

}  // namespace orvane
