/*
 * Sets up a signed-in application state whose dashboard sources are all answered by a fake relay.
 * The constructor points every provider's configuration at a temporary home, signs in, fills the
 * profile and three groups, then scripts the routes through serve(). Routes hold copies of the
 * members as they were when scripted, so tests change the public members and call serve() again.
 * store() writes connection rows and secrets that match those groups.
 */
#include "support/dashboard_fixture.h"

#include "support/command_runner.h"
#include "configuration/config_directories.h"
#include "local_state/connection_secrets.h"
#include "local_state/connection_rows.h"

namespace orvane::testing {

DashboardFixture::DashboardFixture(std::chrono::milliseconds delay, size_t relay_workers)
    : delay(delay), t(relay_workers) {
  t.state->config_dirs = std::make_shared<ConfigDirectories>(t.dir / "home", t.dir / "backups");
  std::filesystem::create_directories(t.dir / "backups");
  // Each provider gets the directory that config_dir() names, below t.dir/home.
  for (Provider provider : kAllProviders) {
    t.state->config_dirs->set_custom_config_dir(provider, config_dir(provider).string());
  }
  t.sign_in();
  profile = {{"id", 7}, {"username", "ada"}, {"email", "ada@example.com"}, {"balance", 12.5}, {"frozen_balance", 1}};
  groups = Json::array({group(1, "GPT", "openai"), group(2, "Claude", "anthropic"), group(3, "Anti", "antigravity")});
  public_settings = {{"api_base_url", nullptr}};
  serve();
}

Json DashboardFixture::group(int64_t id, std::string name, std::string platform, std::string status) {
  return {{"id", id},          {"name", std::move(name)},      {"description", nullptr},
          {"platform", std::move(platform)}, {"subscription_type", "standard"}, {"status", std::move(status)}};
}

Json DashboardFixture::key(int64_t id, std::string name, std::optional<int64_t> group_id, std::string status) {
  return {{"id", id},
          {"key", "sk-" + std::to_string(id)},
          {"name", std::move(name)},
          {"group_id", group_id ? Json(*group_id) : Json(nullptr)},
          {"status", std::move(status)}};
}

void DashboardFixture::route(const std::string& method, const std::string& path, std::vector<FakeReply> replies) {
  // Every reply gets the fixture's delay, so a scripted route answers no sooner than `delay`.
  for (FakeReply& reply : replies) reply.after(delay);
  t.relay.on(method, path, std::move(replies));
}

void DashboardFixture::serve() {
  // Discovery names the relay itself as the control plane, so later calls reach the same fake
  // relay.
  Json discovery = {{"control_plane_url", t.relay.base_url()}, {"schema_version", 1}};
  route("GET", "/api/v1/desktop/discovery", {FakeReply::data(discovery)});
  route("GET", "/api/v1/user/profile", {FakeReply::data(profile)});
  route("GET", "/api/v1/groups/available", {FakeReply::data(groups)});
  route("GET", "/api/v1/subscriptions/active", {FakeReply::data(subscriptions)});
  route("GET", "/api/v1/subscriptions/progress", {FakeReply::data(progress)});
  // Wraps a list as one complete page: total is the list's size and pages is 1, so three keys give
  // total 3.
  auto page = [](const Json& items) {
    return FakeReply::data({{"items", items}, {"total", items.size()}, {"page", 1}, {"page_size", 100}, {"pages", 1}});
  };
  if (live_keys) {
    // A handler route calls live_keys() at each request instead of copying a list now. It applies
    // the delay itself because route() is bypassed here.
    t.relay.on("GET", "/api/v1/keys?page=1&page_size=100",
               [this, page](const RecordedRequest&) { return page(live_keys()).after(delay); });
  } else {
    route("GET", "/api/v1/keys?page=1&page_size=100", {page(keys)});
  }
  route("GET", "/api/v1/settings/public", {FakeReply::data(public_settings)});
  route("GET", "/api/v1/announcements", {FakeReply::data(announcements)});
}

ConnectionRecord DashboardFixture::store(const std::string& id, Provider provider, std::optional<int64_t> key_id,
                                         int64_t group_id, RemoteKeyOwnership ownership, std::string name) {
  ConnectionRecord r;
  r.id = id;
  r.name = std::move(name);
  r.provider = provider;
  r.group_id = group_id;
  // Group name and platform are copied from the matching entry of groups; with no match they keep
  // their defaults.
  for (const Json& g : groups) {
    if (g["id"] == group_id) {
      r.group_name = g["name"];
      r.group_platform = g["platform"].get<std::string>();
    }
  }
  r.api_endpoint = t.relay.base_url();
  r.created_at = "2026-01-01T00:00:00+00:00";
  r.remote_api_key_id = key_id;
  r.remote_key_ownership = ownership;
  insert_connection_row(*t.state->db, r);
  // With no key_id the secret is "sk-0"; otherwise it matches key(), so key 11 gives "sk-11".
  save_connection_secret(*t.keychain, id, "sk-" + std::to_string(key_id.value_or(0)));
  return r;
}

std::string DashboardFixture::stored_row(const std::string& id) {
  DatabaseLock lock = t.state->db->lock_database();
  Statement row = lock.prepare(
      "SELECT json_array(id, name, provider, kind, group_id, group_name, group_platform, api_endpoint, model, "
      "reasoning_effort, state, created_at, last_activated_at, remote_api_key_id, remote_key_ownership) "
      "FROM connections WHERE id = ?1");
  row.bind(1, id);
  // json_array renders every column, NULLs included, as one text so that a whole row compares as a
  // single string.
  return row.step() ? row.text(0) : std::string();
}

Json DashboardFixture::run(const std::string& command, Json args) {
  return run_command(*t.state, command, std::move(args));
}

std::filesystem::path DashboardFixture::config_dir(Provider provider) const {
  return t.dir / "home" / (std::string(".") + std::string(provider_text(provider)));
}

}  // namespace orvane::testing
