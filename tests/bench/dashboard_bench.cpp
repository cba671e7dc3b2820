// Time of a dashboard snapshot when every relay route takes the same time to answer, in units of
// that delay: one snapshot at a time, then many at once. Seven relay sources asked one after another
// would cost 7 units; asked side by side, about 1.
// Usage: orvane_dashboard_bench [delay ms=200] [runs=5] [concurrent=20]
//
// With many API keys the key list comes in pages of 100 that can only be asked for one after another
// (each answer tells whether there is a next page): the snapshot then costs at least those pages in a
// row. The paging case measures the snapshot against exactly that floor, the pages fetched in a row
// by a bare HTTP client over one kept-alive connection and not read, in interleaved pairs:
// Usage: orvane_dashboard_bench paging [delay ms=200] [pairs=5] [keys=1000]
// It prints the floor's pages and bytes and the snapshot's candidates, so that the work can be checked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <httplib.h>

#include "support/dashboard_fixture.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A key as the relay lists it, with its group; every fourth in the group that serves two tools.
Json listed_key(int64_t id) {
  const int64_t group_id = id % 4 == 3 ? 3 : 1 + id % 2;
  Json key = testing::DashboardFixture::key(id, "Key " + std::to_string(id), group_id);
  key["user_id"] = 7;
  key["quota"] = 0;
  key["quota_used"] = 12.5;
  key["ip_whitelist"] = Json::array();
  key["ip_blacklist"] = Json::array();
  key["last_used_at"] = "2026-12-01T10:00:00Z";
  key["expires_at"] = nullptr;
  key["created_at"] = "2026-01-01T00:00:00Z";
  key["updated_at"] = "2026-06-01T00:00:00Z";
  return key;
}

int paging(int delay_ms, int pairs, int key_count) {
  testing::DashboardFixture f(std::chrono::milliseconds(delay_ms), 512);
  f.serve();
  const int pages = (key_count + 99) / 100;
  for (int page = 1; page <= pages; ++page) {
    Json items = Json::array();
    for (int k = (page - 1) * 100; k < std::min(page * 100, key_count); ++k) items.push_back(listed_key(100 + k));
    f.route("GET", "/api/v1/keys?page=" + std::to_string(page) + "&page_size=100",
            {testing::FakeReply::data({{"items", items}, {"total", key_count}, {"page", page}, {"page_size", 100},
                              {"pages", pages}})});
  }
  f.store("c1", Provider::Codex, 101, 1);
  f.run("get_dashboard_snapshot");  // the endpoint discovery, cached afterwards

  httplib::Client client(f.t.relay.base_url());
  client.set_keep_alive(true);
  client.set_read_timeout(60);
  size_t floor_pages = 0;
  size_t floor_bytes = 0;
  const auto floor = [&] {
    const auto start = Clock::now();
    for (int page = 1; page <= pages; ++page) {
      const auto answer = client.Get("/api/v1/keys?page=" + std::to_string(page) + "&page_size=100",
                                     httplib::Headers{{"Authorization", "Bearer access-1"}});
      if (!answer || answer->status != 200) throw std::runtime_error("the floor's page request failed");
      ++floor_pages;
      floor_bytes += answer->body.size();
    }
    return ms_since(start);
  };
  size_t candidates = 0;
  const auto snapshot = [&] {
    const auto start = Clock::now();
    const Json shown = f.run("get_dashboard_snapshot");
    const double ms = ms_since(start);
    candidates = shown["serverConnections"].size();
    return ms;
  };

  std::vector<double> floors, snapshots, ratios;
  for (int i = 0; i < pairs; ++i) {
    double floor_ms = 0, snapshot_ms = 0;
    if (i % 2 == 0) {
      floor_ms = floor();
      snapshot_ms = snapshot();
    } else {
      snapshot_ms = snapshot();
      floor_ms = floor();
    }
    floors.push_back(floor_ms);
    snapshots.push_back(snapshot_ms);
    ratios.push_back(snapshot_ms / floor_ms);
  }
  std::printf("keys=%d pages=%d delay_ms=%d pairs=%d\n", key_count, pages, delay_ms, pairs);
  std::printf("floor_pages=%zu floor_bytes=%zu candidates=%zu\n", floor_pages, floor_bytes, candidates);
  std::printf("floor_ms=%.0f snapshot_ms=%.0f ratio=%.3f\n", median(floors), median(snapshots), median(ratios));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "paging") {
    return paging(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 5,
                  argc > 4 ? std::atoi(argv[4]) : 1000);
  }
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
