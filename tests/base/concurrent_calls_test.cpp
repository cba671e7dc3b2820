#include "base/concurrent_calls.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Every call waits until all of them have started: only calls that really run side by side finish
// without the timeout.
TEST(ConcurrentCallsTest, CallsRunSideBySide) {
  ThreadPool pool("test", 8);
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  int met = 0;
  std::vector<std::function<void()>> calls;
  for (int i = 0; i < 5; ++i) {
    calls.push_back([&] {
      std::unique_lock lock(mutex);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, 20s, [&] { return started == 5; })) ++met;
    });
  }
  run_concurrently(pool, std::move(calls));
  EXPECT_EQ(met, 5);
}

// A pool whose only thread is stuck: the caller runs every call itself instead of waiting.
TEST(ConcurrentCallsTest, ABusyPoolNeverHoldsTheCallerUp) {
  ThreadPool pool("test", 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  pool.submit([released] { released.wait(); });

  int done = 0;
  auto run = std::async(std::launch::async, [&] {
    run_concurrently(pool, {[&] { ++done; }, [&] { ++done; }, [&] { ++done; }});
  });
  const bool finished = run.wait_for(20s) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(finished);
  EXPECT_EQ(done, 3);
}

TEST(ConcurrentCallsTest, AFailureIsRethrownAfterEveryCallFinished) {
  ThreadPool pool("test", 4);
  std::atomic<int> finished{0};
  try {
    run_concurrently(pool, {[&] { ++finished; },
                            [&] { throw std::runtime_error("first"); },
                            [&] {
                              std::this_thread::sleep_for(50ms);
                              ++finished;
                            },
                            [&] { throw std::runtime_error("second"); }});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(finished, 2);
}

}  // namespace
}  // namespace orvane
