#include "dashboard/build_dashboard_snapshot.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "api_endpoint/group_endpoint.h"
#include "base/app_error.h"
#include "base/concurrent_calls.h"
#include "base/text.h"
#include "base/time_text.h"
#include "configuration/config_backups.h"
#include "dashboard/connection_reconciliation.h"
#include "dashboard/server_candidates.h"
#include "dashboard/subscription_summary.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/official_connections.h"
#include "provider_adapter/adapter_records.h"
#include "switching/connection_rules.h"
#include "switching/tool_state.h"
#include "zelk_api/announcements.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/session_store.h"
#include "zelk_api/user_profile.h"

namespace orvane {

namespace {

// One relay source: its value, or the failure that the snapshot reports or fails with.
template <typename T>
struct SourceOutcome {
  std::optional<T> value;
  std::optional<AppError> error;
};

template <typename T, typename Fetch>
std::function<void()> fetch_into(SourceOutcome<T>& outcome, Fetch fetch) {
  return [&outcome, fetch] {
    try {
      outcome.value = fetch();
    } catch (const AppError& e) {
      outcome.error = e;
    }
  };
}

struct RelaySources {
  SourceOutcome<RemoteUser> profile;
  SourceOutcome<std::vector<RemoteGroup>> groups;
  SourceOutcome<std::vector<RemoteSubscription>> subscriptions;
  SourceOutcome<std::vector<RemoteSubscriptionProgressEnvelope>> progress;
  SourceOutcome<std::vector<RemoteApiKey>> keys;
  SourceOutcome<std::optional<std::string>> public_settings;
  SourceOutcome<Json> unread_announcements;
};

RelaySources fetch_relay_sources(const DashboardContext& ctx) {
  RelaySources s;
  const RelayContext& relay = ctx.relay;
  run_concurrently(ctx.relay_calls,
                   {fetch_into(s.profile, [&] { return fetch_user_profile(relay); }),
                    fetch_into(s.groups, [&] { return fetch_available_groups(relay); }),
                    fetch_into(s.subscriptions, [&] { return fetch_active_subscriptions(relay); }),
                    fetch_into(s.progress, [&] { return fetch_subscription_progress(relay); }),
                    fetch_into(s.keys, [&] { return fetch_all_api_keys(relay); }),
                    fetch_into(s.public_settings, [&] { return fetch_public_settings(relay); }),
                    fetch_into(s.unread_announcements, [&] { return fetch_announcements(relay, true); })});
  return s;
}

void add_issue(DashboardSnapshot& snapshot, std::string_view area, std::string_view prefix, const AppError& error) {
  snapshot.data_issues.push_back({std::string(area), fmt::format("{}{}", prefix, error.display())});
}

std::string account_username(const RemoteUser& user) {
  if (!trim_white_space(user.username).empty()) return user.username;
  return user.email.substr(0, user.email.find('@'));
}

uint64_t count_unread(const Json& announcements) {
  uint64_t unread = 0;
  for (const Json& a : announcements) {
    if (a["readAt"].is_null()) ++unread;
  }
  return unread;
}

// The tool's live state, and its active setting repaired to follow it. The state is read without the
// tool's switch lock (reading may wait for the tool's own program) and repaired under it only while
// the files and setting are those it was read from, so a switch in progress is never undone by a
// reading taken before it.
ProviderRuntimeStatus inspect_and_repair(const DashboardContext& ctx, Provider provider, const std::string& now) {
  const auto adapter = ctx.tools.make_adapter(provider);
  std::optional<HeldSwitchLock> lock;
  const ToolState state = settled_tool_state(ctx.db, *adapter, ctx.tools.switch_lock(provider), lock);
  const std::string expected = state.live.active_connection_id.value_or(
      fmt::format("{}:{}", provider_runtime_mode_text(state.live.mode), provider_text(provider)));
  if (state.active_setting != expected) mark_connection_active(ctx.db, provider, expected, now);
  return state.live;
}

// Service-owned connections take over their key's name, group, endpoint and secret. Stops at the
// first local failure, which becomes the area's issue. A row with a text this version does not know is
// left as it is, its keychain copy too.
void follow_service_owned(const DashboardContext& ctx, DashboardSnapshot& snapshot,
                          std::vector<ConnectionRecord>& connections, const std::vector<RemoteApiKey>& keys,
                          const std::vector<RemoteGroup>& groups, std::string_view api_base_url) {
  try {
    for (ConnectionRecord& c : connections) {
      if (!row_is_understood(c)) continue;
      if (c.remote_key_ownership != RemoteKeyOwnership::Server || !c.remote_api_key_id) continue;
      const auto key = std::find_if(keys.begin(), keys.end(), [&](const RemoteApiKey& k) { return k.id == *c.remote_api_key_id; });
      if (key == keys.end() || !key->group_id) continue;
      const auto group = std::find_if(groups.begin(), groups.end(), [&](const RemoteGroup& g) { return g.id == *key->group_id; });
      if (group == groups.end() || !provider_matches_platform(c.provider, group->platform)) continue;
      ConnectionRecord followed = c;
      followed.name = remote_key_display_name(*key);
      followed.group_id = group->id;
      followed.group_name = group->name;
      followed.group_platform = group->platform;
      followed.api_endpoint = connection_api_endpoint(api_base_url, snapshot.server_url, group->platform);
      save_connection_secret(ctx.keychain, c.id, key->key.reveal());
      update_connection_row(ctx.db, followed);
      c = std::move(followed);  // the snapshot shows what is stored
    }
  } catch (const AppError& e) {
    add_issue(snapshot, "server_connections", "服务器连接同步失败：", e);
  }
}

ConnectionRecord official_connection(const DashboardContext& ctx, const ProviderRuntimeStatus& status,
                                     const std::string& now) {
  const Provider provider = status.provider;
  ConnectionRecord c;
  c.id = official_connection_id(provider);
  c.name = official_connection_name(provider);
  c.provider = provider;
  c.kind = ConnectionKind::Official;
  c.group_name = official_group_name(provider);
  c.api_endpoint = official_api_endpoint(provider);
  const bool detected =
      status.official_account_detected || official_baseline_backup(ctx.db, provider).has_value();
  c.official_account_detected = detected;
  if (status.mode == ProviderRuntimeMode::Official && !status.normalization_required) {
    c.state = ConnectionState::Active;
  } else {
    c.state = detected ? ConnectionState::Ready : ConnectionState::Error;
  }
  c.created_at = now;
  c.last_activated_at = last_activation_time(ctx.db, provider);
  c.remote_key_ownership = RemoteKeyOwnership::External;
  return c;
}

// Rows this version cannot read are kept as they are and left out of the lists; the page says so, as the
// crash log did at start.
void add_unreadable_row_issues(const DashboardContext& ctx, DashboardSnapshot& snapshot) {
  if (const size_t count = unreadable_connection_rows(ctx.db).size(); count > 0) {
    snapshot.data_issues.push_back(
        {"local_records", fmt::format("本机有 {} 条连接记录本版本无法读取，已原样保留，未在连接列表中显示", count)});
  }
  if (const size_t count = unreadable_backup_rows(ctx.db).size(); count > 0) {
    snapshot.data_issues.push_back(
        {"local_records", fmt::format("本机有 {} 条配置备份记录本版本无法读取，已原样保留，未在备份列表中显示", count)});
  }
}

}  // namespace

DashboardSnapshot build_dashboard_snapshot(const DashboardContext& ctx) {
  const std::string now = rfc3339_utc_now();
  std::vector<UnansweredHost> unanswered;
  resolve_service_endpoint(ctx.relay, false, &unanswered);
  // Every source lives on the session's server; when that host has just let discovery run out of
  // time the snapshot fails with that at once rather than after waiting as long again.
  if (const auto session = ctx.relay.session->session()) {
    give_up_on_unanswered_host(unanswered, relay_api_url(session->server_url, "/user/profile"));
  }

  RelaySources sources = fetch_relay_sources(ctx);
  if (sources.profile.error) throw *sources.profile.error;
  if (sources.groups.error) throw *sources.groups.error;

  DashboardSnapshot snapshot;
  static const std::vector<RemoteSubscription> kNoSubscriptions;
  const std::vector<RemoteSubscription>& subscriptions = sources.subscriptions.value ? *sources.subscriptions.value : kNoSubscriptions;
  if (sources.subscriptions.error) {
    add_issue(snapshot, "subscriptions", "活跃订阅刷新失败：", *sources.subscriptions.error);
    snapshot.account.plan_label = "订阅状态不可用";
  } else {
    snapshot.account.plan_label = subscription_plan_label(subscriptions);
  }
  if (sources.progress.error) add_issue(snapshot, "subscription_progress", "订阅额度刷新失败：", *sources.progress.error);
  snapshot.subscriptions = merge_subscription_progress(
      subscriptions, sources.progress.value.value_or(std::vector<RemoteSubscriptionProgressEnvelope>{}));

  snapshot.server_url = require_session_server_url(*ctx.relay.session);
  for (Provider provider : kAllProviders) snapshot.provider_statuses.push_back(inspect_and_repair(ctx, provider, now));

  if (sources.keys.error) add_issue(snapshot, "api_keys", "远端 API Key 对账失败：", *sources.keys.error);
  if (sources.public_settings.error) {
    add_issue(snapshot, "public_settings", "公共 Endpoint 刷新失败：", *sources.public_settings.error);
  }
  if (sources.unread_announcements.error) {
    add_issue(snapshot, "announcements", "未读公告刷新失败：", *sources.unread_announcements.error);
  } else {
    snapshot.unread_announcement_count = count_unread(*sources.unread_announcements.value);
  }

  std::vector<ConnectionRecord> connections = list_connections(ctx.db);
  const std::vector<RemoteGroup>& groups = *sources.groups.value;
  const std::vector<RemoteApiKey>* keys = sources.keys.value ? &*sources.keys.value : nullptr;
  const std::optional<std::string> api_base =
      sources.public_settings.value ? std::optional(sources.public_settings.value->value_or("")) : std::nullopt;

  if (keys && api_base) follow_service_owned(ctx, snapshot, connections, *keys, groups, *api_base);

  std::set<std::string> failed_reconciliation;
  if (keys) {
    for (const ConnectionRecord& c : connections) {
      // A row this version does not fully understand is shown as stored: its rules (the tool's
      // platforms, the key's naming) are not this version's to judge.
      if (c.kind != ConnectionKind::Zelk || !row_is_understood(c)) continue;
      ConnectionReconciliation r = reconcile_connection(c, *keys, groups);
      if (r.status != kReconciliationOk) failed_reconciliation.insert(c.id);
      snapshot.connection_reconciliations.push_back(std::move(r));
    }
  }

  if (api_base) {
    for (ConnectionRecord& c : connections) {
      if (refresh_connection_endpoint(c, *api_base, snapshot.server_url)) update_connection_row(ctx.db, c);
    }
  }

  if (keys && api_base) {
    snapshot.server_connections = server_connection_candidates(*keys, groups, connections, *api_base, snapshot.server_url);
  }

  for (const ProviderRuntimeStatus& status : snapshot.provider_statuses) {
    snapshot.connections.push_back(official_connection(ctx, status, now));
    for (const ConnectionRecord& c : connections) {
      if (!belongs_to(c, status.provider)) continue;
      ConnectionRecord copy = c;
      if (failed_reconciliation.contains(c.id)) copy.state = ConnectionState::Error;
      // Half in place (a file of the tool still on another sign-in): offered for enabling again, which
      // writes every file, rather than shown as current.
      if (copy.state == ConnectionState::Active && status.normalization_required) copy.state = ConnectionState::Ready;
      snapshot.connections.push_back(std::move(copy));
    }
  }
  // Rows of a tool this version does not know are listed after the three tools, as stored.
  for (const ConnectionRecord& c : connections) {
    if (!c.unknown_provider.empty()) snapshot.connections.push_back(c);
  }
  std::stable_sort(snapshot.connections.begin(), snapshot.connections.end(), compare_connections);

  const RemoteUser& user = *sources.profile.value;
  snapshot.account.id = user.id;
  snapshot.account.username = account_username(user);
  snapshot.account.email = user.email;
  snapshot.account.balance = user.balance;
  snapshot.account.frozen_balance = user.frozen_balance;
  snapshot.groups = groups;
  snapshot.backups = list_backups(ctx.db);
  add_unreadable_row_issues(ctx, snapshot);

  return snapshot;
}

}  // namespace orvane
