// Time of a dashboard snapshot when every relay route takes the same time to answer, in units of
// that delay: one snapshot at a time, then many at once. Seven relay sources asked one after another
// would cost 7 units; asked side by side, about 1.
// Usage: orvane_dashboard_bench [delay ms=200] [runs=5] [concurrent=20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "support/dashboard_fixture.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int concurrent = argc > 3 ? std::atoi(argv[3]) : 20;
  testing::DashboardFixture f(std::chrono::milliseconds(delay_ms), 512);
  f.subscriptions = Json::array({{{"id", 5}, {"group_id", 1}, {"status", "active"}}});
  f.progress = Json::array({{{"subscription_id", 5}, {"days_remaining", 3}}});
  f.keys = Json::array({testing::DashboardFixture::key(11, "Work", 1), testing::DashboardFixture::key(12, "Spare", 3)});
  f.serve();
  f.store("c1", Provider::Codex, 11, 1);

  auto start = Clock::now();
  f.run("get_dashboard_snapshot");
  const double first = ms_since(start);  // includes the endpoint discovery, cached afterwards

  std::vector<double> single;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    f.run("get_dashboard_snapshot");
    single.push_back(ms_since(start));
  }
  std::sort(single.begin(), single.end());

  start = Clock::now();
  std::vector<std::future<double>> all;
  for (int i = 0; i < concurrent; ++i) {
    all.push_back(std::async(std::launch::async, [&f] {
      const auto own = Clock::now();
      f.run("get_dashboard_snapshot");
      return ms_since(own);
    }));
  }
  double slowest = 0;
  for (auto& one : all) slowest = std::max(slowest, one.get());
  const double wall = ms_since(start);

  std::printf("relay delay per request: %d ms\n", delay_ms);
  std::printf("first snapshot (with endpoint discovery): %.0f ms = %.2f x delay\n", first, first / delay_ms);
  std::printf("one snapshot, median of %d: %.0f ms = %.2f x delay (min %.0f, max %.0f)\n", runs,
              single[single.size() / 2], single[single.size() / 2] / delay_ms, single.front(), single.back());
  std::printf("%d snapshots at once: all done in %.0f ms = %.2f x delay (slowest %.0f ms)\n", concurrent, wall,
              wall / delay_ms, slowest);
  return 0;
}
