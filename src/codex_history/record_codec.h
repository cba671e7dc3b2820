#pragma once
// A plain binary form for the records that a history operation keeps in its SegmentStore: integers as
// eight bytes, texts with their length before them. Written and read by the same process only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codex_history/segment_store.h"

namespace orvane {

class RecordWriter {
 public:
  void u64(uint64_t value);
  void i64(int64_t value) { u64(static_cast<uint64_t>(value)); }
  void f64(double value);
  void flag(bool value) { bytes_.push_back(value ? 1 : 0); }
  void text(std::string_view value);
  void optional_text(const std::optional<std::string>& value);
  void optional_i64(const std::optional<int64_t>& value);
  void place(const std::optional<StoredText>& value);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what a RecordWriter wrote; a short record is AppError Io.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : rest_(bytes) {}
  uint64_t u64();
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64();
  bool flag();
  std::string text();
  std::optional<std::string> optional_text();
  std::optional<int64_t> optional_i64();
  std::optional<StoredText> place();

 private:
  void need(uint64_t n) const;
  std::string_view rest_;
};

}  // namespace orvane
