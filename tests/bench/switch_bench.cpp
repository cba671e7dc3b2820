// Time of one activation on local disk with the relay service answering instantly: remote checks
// against an in-memory stand-in, then render, pre-switch backup (sealed, fsynced), write, read-back
// and commit. Each tool switches back and forth between two managed connections, so every run does
// the whole transaction. Prints the median, 10th and 90th percentile of the runs per tool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/switching_fixture.h"

using namespace orvane;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  for (Provider provider : kAllProviders) {
    testing::SwitchingFixture f;
    if (provider == Provider::Codex) testing::write_file(f.codex_config(), "model = \"o3\"\n");
    f.add_connection("A", provider, 11, "model-a");
    f.add_connection("B", provider, 12, "model-b");
    std::vector<double> millis;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const ActivationResult result = activate_connection_inner(f.ctx, i % 2 == 0 ? "A" : "B");
      const auto end = std::chrono::steady_clock::now();
      if (!result.backup_id) {
        std::fprintf(stderr, "run %d wrote nothing\n", i);
        return 1;
      }
      millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) { return millis[static_cast<size_t>(q * (millis.size() - 1))]; };
    std::printf("%-10s runs %d  median %.2f ms  p10 %.2f ms  p90 %.2f ms\n",
                std::string(provider_display_name(provider)).c_str(), runs, at(0.5), at(0.1), at(0.9));
  }
  return 0;
}
