#include "base/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Starts real threads except at the starts `fails` names (counted from 0), where it fails as
// std::thread does when the system has no thread to give.
ThreadPool::ThreadStarter starter_failing_at(std::vector<int> fails) {
  auto count = std::make_shared<std::atomic<int>>(0);
  return [count, fails](std::function<void()> body) {
    const int n = (*count)++;
    if (std::find(fails.begin(), fails.end(), n) != fails.end()) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

// No second thread: the job is accepted all the same and runs once, when the busy worker is free.
TEST(ThreadPoolTest, AJobThatFindsNoNewThreadWaitsForABusyWorker) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch first_started(1);
  std::atomic<int> runs{0};
  bool thrown = false;
  {
    ThreadPool pool("test", 4, starter_failing_at({1}));
    pool.submit([&, released] {
      first_started.count_down();
      released.wait();
    });
    first_started.wait();
    try {
      pool.submit([&] { ++runs; });
    } catch (const std::system_error&) {
      thrown = true;
    }
    release.set_value();
  }  // the pool finishes what it accepted before it is gone
  EXPECT_FALSE(thrown);
  EXPECT_EQ(runs, 1);
}

// No thread at all: the caller is told, and the job it was told about never runs later.
TEST(ThreadPoolTest, AJobRefusedForWantOfAnyThreadNeverRuns) {
  std::atomic<int> refused_runs{0};
  std::atomic<int> accepted_runs{0};
  bool thrown = false;
  {
    ThreadPool pool("test", 4, starter_failing_at({0}));
    try {
      pool.submit([&] { ++refused_runs; });
    } catch (const std::system_error&) {
      thrown = true;
    }
    pool.submit([&] { ++accepted_runs; });
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(refused_runs, 0);
  EXPECT_EQ(accepted_runs, 1);
}

}  // namespace
}  // namespace orvane
