#pragma once
// A signed-in application state against a fake relay that answers every source of the dashboard,
// with the tools' configuration directories in a temporary home and the page's commands registered.
//
//   DashboardFixture f;
//   f.keys = Json::array({f.key(11, "Work", 1)});
//   f.serve();
//   const Json snapshot = f.run("get_dashboard_snapshot");
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "local_state/connection_record.h"
#include "support/relay_test_state.h"

namespace orvane::testing {

struct DashboardFixture {
  // `delay`: how long every relay route takes to answer; `relay_workers`: connections the fake relay
  // serves at once.
  explicit DashboardFixture(std::chrono::milliseconds delay = std::chrono::milliseconds(0), size_t relay_workers = 64);

  // A relay group record; platform "openai" serves Codex.
  static Json group(int64_t id, std::string name, std::string platform, std::string status = "active");
  // A relay key record with secret "sk-{id}".
  static Json key(int64_t id, std::string name, std::optional<int64_t> group_id, std::string status = "active");

  // Scripts every dashboard source from the members below (call again after changing them).
  void serve();
  // Scripts one route with the fixture's delay.
  void route(const std::string& method, const std::string& path, std::vector<FakeReply> replies);

  // Stores a ready managed connection on key `key_id` of group `group_id`, with its secret.
  ConnectionRecord store(const std::string& id, Provider provider, std::optional<int64_t> key_id, int64_t group_id,
                         RemoteKeyOwnership ownership = RemoteKeyOwnership::Server, std::string name = "Work");

  // Every column of the stored row `id`, as one comparable text ("" when there is no such row).
  std::string stored_row(const std::string& id);

  // Runs a page command of the command table, as the dispatcher would.
  Json run(const std::string& command, Json args = Json::object());

  std::filesystem::path config_dir(Provider provider) const;

  std::chrono::milliseconds delay;
  RelayTestState t;
  Json profile;
  Json groups;
  Json subscriptions = Json::array();
  Json progress = Json::array();
  Json keys = Json::array();
  // When set, the key list is read from it at each request instead of `keys`.
  std::function<Json()> live_keys;
  Json public_settings;
  Json announcements = Json::array();
};

}  // namespace orvane::testing
