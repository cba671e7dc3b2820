#pragma once
// A pool of worker threads that grows up to a limit when every worker is busy, so that a job waiting
// on a slow request or a lock never keeps an independent job from starting.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class ThreadPool {
 public:
  // Starts one worker running `body`; the pool's own starts a std::thread, tests give one that fails.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  // Workers are named "{name}-{n}" (the crash log records thread names).
  ThreadPool(std::string name, size_t max_threads);
  ThreadPool(std::string name, size_t max_threads, ThreadStarter start_thread);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs the job once on a worker. When no thread can be started it waits for a busy worker; with no
  // worker at all the failure is thrown and the job is not kept.
  void submit(std::function<void()> job);

 private:
  void worker_loop();

  std::string name_;
  size_t max_threads_;
  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvane
