#pragma once
// What the rollout files say about each thread (its working directory, whether the user wrote
// anything), merged by thread id and held compactly: the ids side by side in one block of text, each
// working directory once, and a small fixed record per thread. A Codex home of many thousands of
// sessions then costs some tens of bytes per thread here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class ThreadHeads {
 public:
  struct Head {
    std::string_view id;
    std::optional<std::string_view> cwd;
    bool user_event = false;
  };

  // What one file says about a thread, in the order the files are read. For an id met more than once
  // the first working directory stays (a later one only fills its absence) and the user-input flags
  // combine.
  void add(std::string_view id, const std::optional<std::string>& cwd, bool user_event);
  // Merges what was added; call once after the last `add` and before reading.
  void finish();

  size_t size() const { return entries_.size(); }
  // In ascending byte order of the ids.
  Head at(size_t index) const;
  // The index of the id's head, or nullopt.
  std::optional<size_t> find(std::string_view id) const;

 private:
  static constexpr uint32_t kNoCwd = UINT32_MAX;
  struct Entry {
    uint32_t id_offset;
    uint32_t id_size;
    uint32_t cwd;
    bool user_event;
  };
  std::string_view id_of(const Entry& entry) const { return std::string_view(ids_).substr(entry.id_offset, entry.id_size); }

  std::string ids_;
  std::vector<std::string> cwds_;
  std::unordered_map<std::string, uint32_t> cwd_index_;
  std::vector<Entry> entries_;
};

}  // namespace orvane
