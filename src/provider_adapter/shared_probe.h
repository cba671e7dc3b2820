#pragma once
// A yes-or-no question put to another program, asked once at a time per key: whoever asks while the
// program is already being asked waits for that run's answer instead of starting the program again.
// Several dashboard snapshots at once therefore start one `claude auth status` between them, and each
// waits no longer than that one run (which its own time limit bounds).
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

class SharedProbe {
 public:
  // `probe`'s answer, or the answer of the run for `key` already under way. A probe that throws
  // answers false, to its own caller and to those waiting for it.
  bool ask(const std::string& key, const std::function<bool()>& probe);

  // Callers inside ask() just now, those running a probe included.
  size_t askers() const;

 private:
  struct Run {
    bool finished = false;
    bool answer = false;
    size_t askers = 1;
  };
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::map<std::string, std::shared_ptr<Run>> running_;
};

}  // namespace orvane
