/*
 * Collects per-file thread facts with `add`; `finish` then sorts them by id and merges duplicates,
 * so that `at` and `find` work on sorted, unique records. Ids lie back to back in `ids_`, and each
 * working directory is stored once and referred to by index. The views a `Head` returns point into
 * this object's own strings.
 */
#include "codex_history/thread_heads.h"

#include <algorithm>

namespace orvane {

void ThreadHeads::add(std::string_view id, const std::optional<std::string>& cwd, bool user_event) {
  uint32_t cwd_index = kNoCwd;
  if (cwd) {
    // The next free slot becomes the index, but only when the directory is new.
    const auto [it, inserted] = cwd_index_.try_emplace(*cwd, static_cast<uint32_t>(cwds_.size()));
    if (inserted) cwds_.push_back(*cwd);
    cwd_index = it->second;
  }
  entries_.push_back(Entry{static_cast<uint32_t>(ids_.size()), static_cast<uint32_t>(id.size()), cwd_index, user_event});
  ids_.append(id);
}

void ThreadHeads::finish() {
  // Stable: among the entries of one id, the file order stays, so the first directory is the first.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](const Entry& a, const Entry& b) { return id_of(a) < id_of(b); });
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Sorting puts equal ids next to each other, so each later entry merges into the last one
    // kept. A "b" with no directory and no user input, followed by a "b" with "/x" and user input,
    // becomes one "b" with "/x" and user input.
    if (kept > 0 && id_of(entries_[kept - 1]) == id_of(entries_[i])) {
      Entry& merged = entries_[kept - 1];
      if (merged.cwd == kNoCwd) merged.cwd = entries_[i].cwd;
      merged.user_event = merged.user_event || entries_[i].user_event;
    } else {
      entries_[kept++] = entries_[i];
    }
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
  cwd_index_.clear();
}

ThreadHeads::Head ThreadHeads::at(size_t index) const {
  const Entry& entry = entries_[index];
  Head head{id_of(entry), std::nullopt, entry.user_event};
  if (entry.cwd != kNoCwd) head.cwd = std::string_view(cwds_[entry.cwd]);
  return head;
}

std::optional<size_t> ThreadHeads::find(std::string_view id) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [&](const Entry& entry, std::string_view key) { return id_of(entry) < key; });
  if (it == entries_.end() || id_of(*it) != id) return std::nullopt;
  return static_cast<size_t>(it - entries_.begin());
}

}  // namespace orvane
