#include "provider_adapter/shared_probe.h"

namespace orvane {

bool SharedProbe::ask(const std::string& key, const std::function<bool()>& probe) {
  std::unique_lock lock(mutex_);
  if (const auto it = running_.find(key); it != running_.end()) {
    const std::shared_ptr<Run> run = it->second;
    ++run->askers;
    finished_.wait(lock, [&] { return run->finished; });
    return run->answer;
  }
  const auto run = std::make_shared<Run>();
  running_.emplace(key, run);
  lock.unlock();

  bool answer = false;
  try {
    answer = probe();
  } catch (...) {
    // Counts as no answer; the callers treat that as "not found".
  }

  lock.lock();
  run->answer = answer;
  run->finished = true;
  // The next caller starts a fresh run: an answer is shared only with those who asked while it ran.
  running_.erase(key);
  finished_.notify_all();
  return answer;
}

size_t SharedProbe::askers() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& [key, run] : running_) count += run->askers;
  return count;
}

}  // namespace orvane
