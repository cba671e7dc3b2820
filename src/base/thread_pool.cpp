#include "base/thread_pool.h"

#include <pthread.h>

namespace orvane {

ThreadPool::ThreadPool(std::string name, size_t max_threads)
    : ThreadPool(std::move(name), max_threads,
                 [](std::function<void()> body) { return std::thread(std::move(body)); }) {}

ThreadPool::ThreadPool(std::string name, size_t max_threads, ThreadStarter start_thread)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), start_thread_(std::move(start_thread)) {
  // Room for every worker up front: a thread once started must find its place without an allocation
  // that could fail and leave it running unowned.
  threads_.reserve(max_threads_);
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void ThreadPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    try {
      threads_.push_back(start_thread_([this] { worker_loop(); }));
      // Linux limits thread names to 15 characters.
      const std::string thread_name = (name_ + "-" + std::to_string(threads_.size())).substr(0, 15);
      pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
      return;
    } catch (...) {
      // A job is either run once or refused, never both. With workers left it waits for one, as at the
      // limit; with none, nothing would ever run it, so it is taken back and the caller told.
      if (threads_.empty()) {
        std::function<void()> refused = std::move(jobs_.back());
        jobs_.pop_back();
        lock.unlock();  // what the job holds is released outside the pool's lock
        throw;
      }
    }
  }
  wake_.notify_one();
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping with nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace orvane
