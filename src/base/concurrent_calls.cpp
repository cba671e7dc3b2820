#include "base/concurrent_calls.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace orvane {

namespace {

// Shared with the pool's jobs, which may outlive the caller when it ran their call itself.
struct Batch {
  explicit Batch(std::vector<std::function<void()>> c) : calls(std::move(c)), claimed(calls.size()), failures(calls.size()) {}

  // Whoever claims a call first runs it; the other side skips it.
  bool claim(size_t i) { return !claimed[i].exchange(true); }

  void run(size_t i) {
    try {
      calls[i]();
    } catch (...) {
      failures[i] = std::current_exception();
    }
    calls[i] = nullptr;  // what the call captured is released before the caller is told
    std::lock_guard lock(mutex);
    ++finished;
    done.notify_all();
  }

  std::vector<std::function<void()>> calls;
  std::vector<std::atomic<bool>> claimed;
  std::vector<std::exception_ptr> failures;
  std::mutex mutex;
  std::condition_variable done;
  size_t finished = 0;
};

}  // namespace

void run_concurrently(ThreadPool& pool, std::vector<std::function<void()>> calls) {
  const size_t count = calls.size();
  if (count == 0) return;
  auto batch = std::make_shared<Batch>(std::move(calls));
  // The first call stays with the caller; the others are offered to the pool.
  for (size_t i = 1; i < count; ++i) {
    pool.submit([batch, i] {
      if (batch->claim(i)) batch->run(i);
    });
  }
  for (size_t i = 0; i < count; ++i) {
    if (batch->claim(i)) batch->run(i);
  }
  {
    std::unique_lock lock(batch->mutex);
    batch->done.wait(lock, [&] { return batch->finished == count; });
  }
  for (const auto& failure : batch->failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace orvane
