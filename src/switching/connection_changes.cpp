/*
 * Creates, edits and deletes managed connections, and turns a server key candidate into a
 * switched-to connection. Each command checks its inputs, the stored row and the service's groups
 * before changing anything. Edits and deletes then load the row again under the tool's switch lock
 * (under every tool's lock for a shared key) and check it again before the remote key, the
 * keychain secret and the row change. When a later step fails, the earlier ones are undone where
 * the code can undo them, and the first error is rethrown. Inputs come from JSON that refuses
 * unknown members.
 */
#include "switching/connection_changes.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "configuration/config_backups.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "switching/connection_rules.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/session_store.h"

namespace orvane {

namespace {

constexpr std::string_view kConnectionInUse = "当前连接正在使用，请先切换到官方账号或其他连接";
constexpr std::string_view kGroupUnavailable = "所选 Group 已不可用，请刷新后重试";

// A missing member and a JSON null both mean no value; any other value is passed to read_string.
std::optional<std::string> optional_field_text(const json_reader::RecordReader& record, std::string_view field) {
  const Json* value = record.find(field);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return json_reader::read_string(*value);
}

Database& db_of(const ConnectionChangeContext& ctx) { return *ctx.switching.backups.db; }
Keychain& keychain_of(const ConnectionChangeContext& ctx) { return *ctx.switching.backups.keychain; }

// Stored as active, or named by the tool's active setting.
bool in_use(Database& db, const ConnectionRecord& c) {
  // Either test alone counts: a row still marked Active, or the provider's active setting naming
  // this id whatever the row's state says.
  return c.state == ConnectionState::Active || active_connection_setting(db, c.provider) == c.id;
}

// A compensation step: its failure must not hide the error that made it necessary.
template <typename Step>
void ignoring_failure(Step step) {
  // Any std::exception is swallowed, not only AppError, so the caller can still rethrow the error
  // that made the compensation necessary.
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Refuses a group id that is not among the available groups before it checks the platform; the
// matching group is returned by value.
RemoteGroup choose_group(const std::vector<RemoteGroup>& groups, int64_t group_id, Provider provider) {
  std::optional<RemoteGroup> group = select_available_group(groups, group_id);
  if (!group) throw message_error(kGroupUnavailable);
  if (!provider_matches_platform(provider, group->platform)) {
    throw message_error(fmt::format("{} 不能绑定 {} 类型的 Group", provider_text(provider), group->platform));
  }
  return *group;
}

// The endpoint a connection of this group gets: the public settings' API base, else the server.
std::string endpoint_for(const ConnectionChangeContext& ctx, const std::string& platform) {
  // Both service calls come before anything is created or changed, so a failing session or
  // settings request leaves the remote key, the keychain and the row as they were.
  const std::string server_url = require_session_server_url(*ctx.relay.session);
  const std::optional<std::string> api_base = fetch_public_settings(ctx.relay);
  return connection_api_endpoint(api_base.value_or(""), server_url, platform);
}

std::string remote_name(const ConnectionRecord& c, std::string_view name) {
  // Only a Desktop-owned key gets the formatted prefix in its remote name; Server or External
  // ownership keeps the name as given.
  return c.remote_key_ownership == RemoteKeyOwnership::Desktop ? fmt::format("Orvane · {}", name) : std::string(name);
}

// Returns the first stored row that belongs_to the provider, is of kind Zelk and uses the key id,
// so an enable reuses that row instead of creating a second one.
std::optional<ConnectionRecord> managed_on_key(Database& db, Provider provider, int64_t key_id) {
  for (ConnectionRecord& c : list_connections(db)) {
    if (belongs_to(c, provider) && c.kind == ConnectionKind::Zelk && c.remote_api_key_id == key_id) return std::move(c);
  }
  return std::nullopt;
}

struct Candidate {
  int64_t key_id;
  Provider provider;
};

// Accepts "server:<key id>:<provider>". A two-part id passes the shape check but has no provider,
// so it ends at the provider error; more than three parts or a first piece other than "server"
// ends at the identifier error.
Candidate parse_candidate_id(std::string_view id) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t colon = id.find(':', start);
    pieces.push_back(id.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  const auto invalid = [] { return message_error("服务器连接标识不正确，请刷新后重试"); };
  if (pieces.size() < 2 || pieces.size() > 3 || pieces[0] != "server") throw invalid();
  int64_t key_id = 0;
  const std::string_view digits = pieces[1];
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), key_id);
  // from_chars must use up the whole piece, so "server:4x:…" and an empty id piece are refused. A
  // value too large for int64 fails as out of range, and "-3" parses but is below 1.
  if (error != std::errc() || end != digits.data() + digits.size() || key_id < 1) throw invalid();
  const std::optional<Provider> provider = pieces.size() == 3 ? parse_provider(pieces[2]) : std::nullopt;
  if (!provider) throw message_error("服务器连接 Provider 不正确，请刷新后重试");
  return {key_id, *provider};
}

}  // namespace

// Refusing unknown members makes a misspelled field fail instead of being ignored; name, provider
// and groupId must be present.
CreateConnectionInput read_create_connection_input(const Json& value) {
  const json_reader::RecordReader record(value, "CreateConnectionInput",
                                         {kCreateConnectionInputFields.begin(), kCreateConnectionInputFields.end()},
                                         json_reader::UnknownMembers::Refuse);
  CreateConnectionInput input;
  input.name = json_reader::read_string(record.require("name"));
  input.provider = provider_from_json(record.require("provider"));
  input.group_id = json_reader::read_i64(record.require("groupId"));
  input.model = optional_field_text(record, "model");
  input.reasoning_effort = optional_field_text(record, "reasoningEffort");
  return input;
}

// Like the create input but carries the row id and no provider: an update keeps the stored row's
// provider.
UpdateConnectionInput read_update_connection_input(const Json& value) {
  const json_reader::RecordReader record(value, "UpdateConnectionInput",
                                         {kUpdateConnectionInputFields.begin(), kUpdateConnectionInputFields.end()},
                                         json_reader::UnknownMembers::Refuse);
  UpdateConnectionInput input;
  input.id = json_reader::read_string(record.require("id"));
  input.name = json_reader::read_string(record.require("name"));
  input.group_id = json_reader::read_i64(record.require("groupId"));
  input.model = optional_field_text(record, "model");
  input.reasoning_effort = optional_field_text(record, "reasoningEffort");
  return input;
}

// Name, group, model and effort are all checked, and the endpoint fetched, before the remote key
// exists, so a bad input never leaves a remote key to clean up.
std::string create_connection(const ConnectionChangeContext& ctx, const CreateConnectionInput& input) {
  const std::string name = validate_connection_name(input.name);
  const RemoteGroup group = choose_group(fetch_available_groups(ctx.relay), input.group_id, input.provider);
  const std::optional<std::string> model = validate_model_id(input.model);
  const std::optional<std::string> effort = validate_reasoning_effort(input.provider, input.reasoning_effort);
  const std::string endpoint = endpoint_for(ctx, group.platform);

  // From here each failure undoes the steps before it: a failed keychain save deletes the remote
  // key, and a failed insert deletes the secret and then the remote key.
  const RemoteApiKey key = create_remote_api_key(ctx.relay, name, group.id);
  ConnectionRecord record;
  record.id = new_uuid_v4();
  try {
    save_connection_secret(keychain_of(ctx), record.id, key.key.reveal());
  } catch (const AppError&) {
    ignoring_failure([&] { delete_remote_api_key(ctx.relay, key.id); });
    throw;
  }
  record.name = name;
  record.provider = input.provider;
  record.kind = ConnectionKind::Zelk;
  record.group_id = group.id;
  record.group_name = group.name;
  record.group_platform = group.platform;
  record.api_endpoint = endpoint;
  record.model = model;
  record.reasoning_effort = effort;
  record.state = ConnectionState::Ready;
  record.created_at = rfc3339_utc_now();
  record.remote_api_key_id = key.id;
  // A key created here is Server-owned, so remote_name keeps the name without a prefix when the
  // connection is edited.
  record.remote_key_ownership = RemoteKeyOwnership::Server;
  try {
    insert_connection_row(db_of(ctx), record);
  } catch (const AppError&) {
    ignoring_failure([&] { delete_connection_secret(keychain_of(ctx), record.id); });
    ignoring_failure([&] { delete_remote_api_key(ctx.relay, key.id); });
    throw;
  }
  return record.id;
}

namespace {

// Only managed connections are edited or deleted here. A text this version does not know (a newer
// version's row, a hand edit) is named as such rather than taken for an official account, and such a
// row is left as it is.
void refuse_unless_managed(const ConnectionRecord& record, std::string_view action) {
  if (record.kind == ConnectionKind::Official) throw message_error(fmt::format("官方账号连接不能{}", action));
  if (!row_is_understood(record)) {
    throw message_error(fmt::format("{}，不能{}", unknown_text_description(record), action));
  }
}

// Another row on the same remote key that this version does not understand: changing or deleting the
// key would change that row behind its back, so the command stops instead.
void refuse_key_shared_with_unknown(const ConnectionRecord& other, std::string_view action) {
  if (row_is_understood(other)) return;
  throw message_error(fmt::format("这个服务器 API Key 也用于连接“{}”（{}），不能{}", other.name,
                                  unknown_text_description(other), action));
}

}  // namespace

// Checks the row and calls the service without a lock first, then loads the row again under the
// tool's switch lock and repeats the managed and in-use checks, because the row may have changed
// or gone into use meanwhile.
void update_connection(const ConnectionChangeContext& ctx, const UpdateConnectionInput& input) {
  Database& db = db_of(ctx);
  const std::string name = validate_connection_name(input.name);
  std::optional<ConnectionRecord> loaded = load_connection(db, input.id);
  if (!loaded) throw message_error(kConnectionMissing);
  refuse_unless_managed(*loaded, "编辑");
  if (in_use(db, *loaded)) throw message_error(kConnectionInUse);
  const RemoteGroup group = choose_group(fetch_available_groups(ctx.relay), input.group_id, loaded->provider);
  const std::optional<std::string> model = validate_model_id(input.model);
  const std::optional<std::string> effort = validate_reasoning_effort(loaded->provider, input.reasoning_effort);
  if (!loaded->remote_api_key_id) throw message_error("连接缺少远端 API Key 标识，无法安全编辑");
  const int64_t key_id = *loaded->remote_api_key_id;
  // An External key is never renamed or regrouped here, so the check on other rows that share it
  // is skipped.
  const bool external = loaded->remote_key_ownership == RemoteKeyOwnership::External;
  if (!external) {
    // A rename or regroup reaches every other non-External row on the same key, so each must be
    // understood and its provider must fit the new group's platform.
    for (const ConnectionRecord& other : list_connections(db)) {
      if (other.id == loaded->id || other.remote_api_key_id != key_id) continue;
      if (other.remote_key_ownership == RemoteKeyOwnership::External) continue;
      refuse_key_shared_with_unknown(other, "编辑");
      if (!provider_matches_platform(other.provider, group.platform)) {
        throw message_error(fmt::format("这个服务器 API Key 也已用于 {}，所选 Group 与该 Provider 不兼容",
                                        provider_text(other.provider)));
      }
    }
  }
  const std::string endpoint = endpoint_for(ctx, group.platform);

  // From the last look at the row until it is written, no switch of this tool may start: a switch
  // meanwhile would put a connection in use that is being changed under it.
  std::scoped_lock lock(ctx.switching.tools.switch_lock(loaded->provider));
  const std::optional<ConnectionRecord> before = load_connection(db, input.id);
  if (!before) throw message_error(kConnectionMissing);
  refuse_unless_managed(*before, "编辑");
  if (in_use(db, *before)) throw message_error(kConnectionInUse);

  // For an imported key only an unchanged group is accepted; the name, model, effort and endpoint
  // still change locally.
  if (external) {
    if (before->group_id != group.id) {
      throw message_error("导入的外部 API Key 不由 Orvane 修改；请先在网页调整 Group 后刷新");
    }
  } else {
    // The remote key changes before the row, so a failing service call leaves the row as it was.
    update_remote_api_key(ctx.relay, key_id, remote_name(*before, name), group.id);
  }

  ConnectionRecord changed = *before;
  changed.name = name;
  changed.group_id = group.id;
  changed.group_name = group.name;
  changed.group_platform = group.platform;
  changed.api_endpoint = endpoint;
  changed.model = model;
  changed.reasoning_effort = effort;
  try {
    update_connection_row(db, changed);
  } catch (const AppError&) {
    // When the row write fails, the remote key is set back to its old name and group, but only
    // when the old row had a group id to go back to.
    if (!external && before->group_id) {
      ignoring_failure([&] { update_remote_api_key(ctx.relay, key_id, remote_name(*before, before->name), *before->group_id); });
    }
    throw;
  }
}

// Two paths: an External key, or a row with no key id, loses only its local row and secret under
// its own tool's lock; otherwise the remote key and every row sharing it are removed under all
// tools' locks.
void delete_connection(const ConnectionChangeContext& ctx, std::string_view connection_id) {
  Database& db = db_of(ctx);
  const std::optional<ConnectionRecord> loaded = load_connection(db, connection_id);
  if (!loaded) throw message_error(kConnectionMissing);
  refuse_unless_managed(*loaded, "删除");

  if (loaded->remote_key_ownership == RemoteKeyOwnership::External || !loaded->remote_api_key_id) {
    std::scoped_lock lock(ctx.switching.tools.switch_lock(loaded->provider));
    const std::optional<ConnectionRecord> current = load_connection(db, connection_id);
    if (!current) throw message_error(kConnectionMissing);
    refuse_unless_managed(*current, "删除");
    if (in_use(db, *current)) throw message_error(kConnectionInUse);
    // The row goes first; a secret that fails to delete is left behind, and the row stays deleted.
    delete_connection_row(db, connection_id);
    ignoring_failure([&] { delete_connection_secret(keychain_of(ctx), connection_id); });
    return;
  }
  // Checked here without locks so the command stops early; the loop below checks again under the
  // locks.
  if (in_use(db, *loaded)) throw message_error(kConnectionInUse);

  // The key may serve every tool, so no tool may switch while its sharers are checked and removed.
  // The locks are taken in one fixed order, as nothing else holds more than one of them.
  PerProvider<std::optional<HeldSwitchLock>> locks;
  for (Provider provider : kAllProviders) {
    locks[provider_index(provider)].emplace(ctx.switching.tools.switch_lock(provider));
  }
  const int64_t key_id = *loaded->remote_api_key_id;
  std::vector<ConnectionRecord> sharers;
  // Sharers are gathered again under the locks. The target gets the managed check and the others
  // only the understood check; External rows on the key are left out and kept.
  for (ConnectionRecord& c : list_connections(db)) {
    if (c.remote_api_key_id == key_id && c.remote_key_ownership != RemoteKeyOwnership::External) {
      if (c.id == connection_id) {
        refuse_unless_managed(c, "删除");
      } else {
        refuse_key_shared_with_unknown(c, "删除");
      }
      sharers.push_back(std::move(c));
    }
  }
  // The target must still share the key: a row deleted or moved to another key meanwhile ends with
  // the missing-connection error.
  if (std::none_of(sharers.begin(), sharers.end(), [&](const ConnectionRecord& c) { return c.id == connection_id; })) {
    throw message_error(kConnectionMissing);
  }
  for (const ConnectionRecord& c : sharers) {
    // Any sharer in use stops the whole delete before the service is asked, so nothing is removed.
    if (in_use(db, c)) {
      throw message_error(c.id == connection_id ? kConnectionInUse
                                                : "这个服务器 API Key 仍在其他 Provider 中使用，请先切换后再删除");
    }
  }
  // The remote key is deleted before any row. When that call fails, every row and secret stays;
  // once it succeeds, each sharer's row and secret go.
  delete_remote_api_key(ctx.relay, key_id);
  for (const ConnectionRecord& c : sharers) {
    delete_connection_row(db, c.id);
    ignoring_failure([&] { delete_connection_secret(keychain_of(ctx), c.id); });
  }
}

// Turns a server key candidate into a switched-to connection for one provider: a managed row
// already on that key is activated as it is; otherwise a row is created from the remote key and
// activated.
ActivationResult enable_server_connection(const ConnectionChangeContext& ctx, std::string_view candidate_id) {
  Database& db = db_of(ctx);
  const Candidate candidate = parse_candidate_id(candidate_id);
  // This lookup runs without a lock and only skips the remote checks; the repeat under the lock
  // below decides.
  if (auto existing = managed_on_key(db, candidate.provider, candidate.key_id)) {
    return activate_connection_inner(ctx.switching, existing->id);
  }

  const std::optional<RemoteApiKey> key = fetch_remote_api_key(ctx.relay, candidate.key_id);
  if (!key) throw message_error("服务器连接已被删除，请刷新后重试");
  if (key->status != "active") throw message_error(fmt::format("服务器连接状态为 {}，暂时不能启用", key->status));
  if (!key->group_id) throw message_error("服务器连接尚未绑定 Group，无法启用");
  const std::optional<RemoteGroup> group = select_available_group(fetch_available_groups(ctx.relay), *key->group_id);
  if (!group) throw message_error("服务器连接所属 Group 已不可用");
  if (!provider_matches_platform(candidate.provider, group->platform)) {
    throw message_error(
        fmt::format("{} 不能使用 {} 类型的服务器连接", provider_text(candidate.provider), group->platform));
  }
  const std::string endpoint = endpoint_for(ctx, group->platform);

  ConnectionRecord record;
  // The id comes from the key id and the provider text, e.g. key 42 gives "server-42-" and then
  // the provider text, so two enables of one candidate aim at the same row.
  record.id = fmt::format("server-{}-{}", candidate.key_id, provider_text(candidate.provider));
  bool created = false;
  {
    // Two enables of one candidate: the second finds the first one's row here and activates it,
    // instead of failing its insert and removing the secret that row relies on.
    std::scoped_lock lock(ctx.switching.tools.switch_lock(candidate.provider));
    if (auto existing = managed_on_key(db, candidate.provider, candidate.key_id)) {
      record.id = existing->id;
    } else {
      // The secret is saved before the row is inserted, and a failed insert deletes it again.
      save_connection_secret(keychain_of(ctx), record.id, key->key.reveal());
      record.name = remote_key_display_name(*key);
      record.provider = candidate.provider;
      record.kind = ConnectionKind::Zelk;
      record.group_id = group->id;
      record.group_name = group->name;
      record.group_platform = group->platform;
      record.api_endpoint = endpoint;
      record.state = ConnectionState::Ready;
      record.created_at = rfc3339_utc_now();
      record.remote_api_key_id = candidate.key_id;
      record.remote_key_ownership = RemoteKeyOwnership::Server;
      try {
        insert_connection_row(db, record);
      } catch (const AppError&) {
        ignoring_failure([&] { delete_connection_secret(keychain_of(ctx), record.id); });
        throw;
      }
      created = true;
    }
  }
  // A row this call did not create is only activated, and is left in place when that fails.
  if (!created) return activate_connection_inner(ctx.switching, record.id);

  // A failed activation of the row made here removes it again, under the provider's lock, before
  // the error is rethrown.
  try {
    return activate_connection_inner(ctx.switching, record.id);
  } catch (const AppError&) {
    // Undone only while nothing else has put the new connection to use in the meantime.
    std::scoped_lock lock(ctx.switching.tools.switch_lock(candidate.provider));
    ignoring_failure([&] {
      const std::optional<ConnectionRecord> current = load_connection(db, record.id);
      // A row that is in use by now is kept.
      if (current && in_use(db, *current)) return;
      delete_connection_row(db, record.id);
    });
    ignoring_failure([&] {
      // The secret is deleted only when the row is gone, so a kept row keeps the key it depends
      // on.
      const std::optional<ConnectionRecord> current = load_connection(db, record.id);
      if (!current) delete_connection_secret(keychain_of(ctx), record.id);
    });
    throw;
  }
}

}  // namespace orvane
