/*
 * Supplies scripted relay answers and builds a switching context whose files all live in one
 * temporary directory. The constructor wires the context's backups and tools to the fixture's own
 * database, keychain, file operations, remote and locks, so tests steer a switch entirely through
 * the fixture's members. add_connection then stores a connection row, its keychain secret and a
 * matching remote key in one step.
 */
#include "support/switching_fixture.h"

#include "local_state/connection_secrets.h"
#include "local_state/connection_rows.h"
#include "local_state/tool_facts.h"
#include "configuration/config_directories.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"

namespace orvane::testing {

void ScriptedActivationRemote::resolve_service_endpoint() {
  ++calls;
  // Every scripted call counts itself first, so a test can see that the service was asked even
  // when the call throws.
  if (endpoint_failure) throw *endpoint_failure;
}

std::optional<RemoteApiKey> ScriptedActivationRemote::fetch_remote_api_key(int64_t key_id) {
  ++calls;
  const auto it = keys.find(key_id);
  // An unknown key id answers nullopt, so erasing a key from `keys` scripts a key that is gone
  // from the service.
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

std::string ScriptedActivationRemote::require_session_server_url() {
  ++calls;
  return server_url;
}

std::optional<std::string> ScriptedActivationRemote::fetch_public_settings() {
  ++calls;
  if (settings_failure) throw *settings_failure;
  return api_base_url;
}

SwitchingFixture::SwitchingFixture() : home(dir.path() / "home"), keychain(std::make_shared<MemoryKeychain>()) {
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(dir.path() / "backups");
  db = Database::open(dir.path() / "zelk-desktop.sqlite3");

  AdapterServices services = keychain_adapter_services(keychain);
  // No login programs and no environment: the tests decide what the tools' own logins look like.
  services.run_program = [](const std::vector<std::string>&, std::chrono::milliseconds) { return ProgramOutput{}; };
  services.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };

  ctx.backups.db = db.get();
  ctx.backups.keychain = keychain.get();
  ctx.backups.backups_dir = dir.path() / "backups";
  ctx.backups.home_dir = home;
  ctx.backups.ops = &ops;
  // The adapter factory holds `this` and a copy of services, so every adapter it makes reads this
  // fixture's home and configuration directories.
  ctx.tools.make_adapter = [this, services](Provider p) { return make_provider_adapter(p, config_dir(p), home, services); };
  // Managed paths come from a fresh adapter on each call, built by the same factory that switches
  // use.
  ctx.backups.managed_paths = [this](Provider p) { return ctx.tools.make_adapter(p)->managed_paths(); };
  ctx.tools.switch_lock = [this](Provider p) -> SwitchLock& { return locks.of(p); };
  ctx.backups.switch_lock = ctx.tools.switch_lock;
  ctx.remote = &remote;
}

std::filesystem::path SwitchingFixture::config_dir(Provider provider) const {
  return default_config_dir(home, provider);
}

ConnectionRecord SwitchingFixture::add_connection(const std::string& id, Provider provider, int64_t key_id,
                                                  std::optional<std::string> model, std::optional<std::string> effort) {
  ConnectionRecord r;
  r.id = id;
  r.name = "Conn " + id;
  r.provider = provider;
  r.group_id = 1;
  r.group_name = "Group 1";
  // The group platform is the first relay platform listed for the provider, and the remote group
  // below is given the same platform.
  r.group_platform = std::string(tool_facts(provider).relay_platforms.front());
  r.api_endpoint = "https://relay.test";
  r.model = std::move(model);
  r.reasoning_effort = std::move(effort);
  r.created_at = "2026-01-01T00:00:00+00:00";
  r.remote_api_key_id = key_id;
  r.remote_key_ownership = RemoteKeyOwnership::Server;
  insert_connection_row(*db, r);
  // The secret is "sk-" + id + "-secret", for example "sk-A-secret" for id "A"; tests search for
  // this text in written files and failure texts.
  const std::string secret = "sk-" + id + "-secret";
  save_connection_secret(*keychain, id, secret);
  RemoteApiKey key;
  key.id = key_id;
  key.key = SecretString(secret);
  key.name = r.name;
  key.group_id = 1;
  key.status = "active";
  key.group = RemoteGroup{1, "Group 1", *r.group_platform, "standard", "active", std::nullopt};
  remote.keys[key_id] = key;
  return r;
}

}  // namespace orvane::testing
