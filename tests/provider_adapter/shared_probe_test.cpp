#include "provider_adapter/shared_probe.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Waits until `probe` has `count` callers inside it; false when that does not happen within a minute.
bool await_askers(const SharedProbe& probe, size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (probe.askers() != count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SharedProbeTest, CallersWhileARunIsUnderWayTakeItsAnswer) {
  SharedProbe probe;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs{0};
  auto slow = [&] {
    ++runs;
    released.wait();
    return true;
  };
  std::vector<std::future<bool>> answers;
  for (int i = 0; i < 8; ++i) answers.push_back(std::async(std::launch::async, [&] { return probe.ask("claude", slow); }));
  EXPECT_TRUE(await_askers(probe, 8));

  // Another question is not held up by the one under way.
  EXPECT_FALSE(probe.ask("other", [] { return false; }));

  release.set_value();
  for (auto& answer : answers) EXPECT_TRUE(answer.get());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(probe.askers(), 0u);

  // Once answered, the next caller asks afresh; a probe that throws answers false.
  EXPECT_FALSE(probe.ask("claude", [&] {
    ++runs;
    return false;
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(probe.ask("claude", []() -> bool { throw std::runtime_error("broken pipe"); }));
}

}  // namespace
}  // namespace orvane
