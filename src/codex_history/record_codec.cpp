/*
 * The writer appends fields to a byte string, and the reader takes them from the front in the same
 * order. Integers are eight bytes in host byte order, texts are a u64 length followed by the
 * bytes, and optionals are a one-byte flag followed by the value when present. Reader and writer
 * must call the same sequence of field methods.
 */
#include "codex_history/record_codec.h"

#include <cstring>

#include "base/app_error.h"

namespace orvane {

void RecordWriter::u64(uint64_t value) {
  char raw[8];
  std::memcpy(raw, &value, 8);
  bytes_.append(raw, 8);
}

// The double's bit pattern is stored as a u64, so the same bits come back when read.
void RecordWriter::f64(double value) {
  uint64_t raw = 0;
  std::memcpy(&raw, &value, 8);
  u64(raw);
}

// For example, text("ab") appends 10 bytes: the length 2 as eight bytes, then 'a' and 'b'.
void RecordWriter::text(std::string_view value) {
  u64(value.size());
  bytes_.append(value);
}

void RecordWriter::optional_text(const std::optional<std::string>& value) {
  flag(value.has_value());
  if (value) text(*value);
}

void RecordWriter::optional_i64(const std::optional<int64_t>& value) {
  flag(value.has_value());
  if (value) i64(*value);
}

// A present place is the flag 1, then offset and size, 17 bytes in all; an absent one is the flag
// 0 alone.
void RecordWriter::place(const std::optional<StoredText>& value) {
  flag(value.has_value());
  if (value) {
    u64(value->offset);
    u64(value->size);
  }
}

// Every read checks the remaining length first, so a truncated record throws instead of reading
// past the end.
void RecordReader::need(uint64_t n) const {
  if (rest_.size() < n) throw AppError::io("保存的历史记录不完整");
}

uint64_t RecordReader::u64() {
  need(8);
  uint64_t value = 0;
  std::memcpy(&value, rest_.data(), 8);
  rest_.remove_prefix(8);
  return value;
}

double RecordReader::f64() {
  const uint64_t raw = u64();
  double value = 0;
  std::memcpy(&value, &raw, 8);
  return value;
}

bool RecordReader::flag() {
  need(1);
  // Any nonzero byte reads as true.
  const bool value = rest_.front() != 0;
  rest_.remove_prefix(1);
  return value;
}

std::string RecordReader::text() {
  const uint64_t size = u64();
  // The length comes from the record itself; need() refuses one larger than what remains.
  need(size);
  std::string value(rest_.substr(0, size));
  rest_.remove_prefix(size);
  return value;
}

std::optional<std::string> RecordReader::optional_text() {
  if (!flag()) return std::nullopt;
  return text();
}

std::optional<int64_t> RecordReader::optional_i64() {
  if (!flag()) return std::nullopt;
  return i64();
}

std::optional<StoredText> RecordReader::place() {
  if (!flag()) return std::nullopt;
  StoredText value;
  value.offset = u64();
  value.size = u64();
  return value;
}

}  // namespace orvane
