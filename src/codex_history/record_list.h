#pragma once
// A list of change records that can move out of memory. It starts as a plain vector; once spilled,
// every record (those held and each one added later) is written to a SegmentStore in the binary form
// of `encode_record` and only where it lies stays in memory, sixteen bytes a record. Reading hands out
// copies decoded with `decode_record`. The plan, the backup and the restore of a history of many
// thousands of threads then hold a few bytes per thread.
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "codex_history/record_codec.h"
#include "codex_history/segment_store.h"

namespace orvane {

template <typename T>
class RecordList {
 public:
  RecordList() = default;
  RecordList(std::initializer_list<T> records) : records_(records) {}

  // `store` must outlive the list and its copies.
  void spill_to(SegmentStore& store) {
    if (store_ != nullptr) return;
    store_ = &store;
    for (const T& record : records_) places_.push_back(put(record));
    records_.clear();
    records_.shrink_to_fit();
  }

  void push_back(const T& record) {
    if (store_ != nullptr) {
      places_.push_back(put(record));
    } else {
      records_.push_back(record);
    }
  }
  size_t size() const { return store_ != nullptr ? places_.size() : records_.size(); }
  bool empty() const { return size() == 0; }
  T at(size_t index) const {
    if (store_ == nullptr) return records_.at(index);
    const std::string bytes = store_->get(places_.at(index));
    RecordReader in(bytes);
    T record;
    decode_record(in, record);
    return record;
  }
  // In place, for a list still in memory only.
  T& operator[](size_t index) {
    if (store_ != nullptr) throw std::logic_error("record list is spilled");
    return records_[index];
  }

  class const_iterator {
   public:
    const_iterator(const RecordList* list, size_t index) : list_(list), index_(index) {}
    T operator*() const { return list_->at(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const RecordList* list_;
    size_t index_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  StoredText put(const T& record) {
    RecordWriter out;
    encode_record(out, record);
    return store_->put(out.bytes());
  }

  std::vector<T> records_;
  std::vector<StoredText> places_;
  SegmentStore* store_ = nullptr;
};

}  // namespace orvane
