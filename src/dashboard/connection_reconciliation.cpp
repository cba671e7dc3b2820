#include "dashboard/connection_reconciliation.h"

#include <fmt/format.h>

#include "api_endpoint/group_endpoint.h"
#include "switching/connection_rules.h"

namespace orvane {

namespace {

constexpr std::string_view kActive = "active";

ConnectionReconciliation finding(const ConnectionRecord& c, std::string_view status, std::string message) {
  return {c.id, std::string(status), std::move(message)};
}

ConnectionReconciliation name_changed(const ConnectionRecord& c) {
  return finding(c, "name_changed", "远端 API Key 名称已在网页中变更，本机记录未自动覆盖");
}

}  // namespace

ConnectionReconciliation reconcile_connection(const ConnectionRecord& c, const std::vector<RemoteApiKey>& keys,
                                              const std::vector<RemoteGroup>& groups) {
  if (!c.remote_api_key_id) return finding(c, "unmanaged", "连接没有可复核的远端 API Key 标识");
  const RemoteApiKey* key = nullptr;
  for (const auto& k : keys) {
    if (k.id == *c.remote_api_key_id) {
      key = &k;
      break;
    }
  }
  if (!key) return finding(c, "deleted", "远端 API Key 已被删除");
  if (key->status != kActive) return finding(c, "disabled", fmt::format("远端 API Key 状态为 {}", key->status));
  if (c.group_id != key->group_id) {
    return finding(c, "group_changed", "远端 API Key 的 Group 已在网页中变更，本机记录未自动覆盖");
  }
  if (key->group_id) {
    for (const auto& g : groups) {
      if (g.id != *key->group_id) continue;
      if (g.status != kActive) return finding(c, "group_disabled", "远端 API Key 所属 Group 已停用");
      if (!provider_matches_platform(c.provider, g.platform)) {
        return finding(c, "provider_incompatible", "远端 API Key 所属 Group 已不再兼容当前 Provider");
      }
      break;
    }
  }
  if (key->group && key->group->status != kActive) {
    return finding(c, "group_disabled", "远端 API Key 所属 Group 已停用");
  }
  switch (c.remote_key_ownership) {
    case RemoteKeyOwnership::Server:
      // The program names such a connection after its key, without the prefixes our clients give keys
      // (the server's list, the enable, the follow-up of every snapshot): that name is the one expected.
      if (remote_key_display_name(*key) != c.name) return name_changed(c);
      break;
    case RemoteKeyOwnership::Desktop:
      if (key->name != "Orvane · " + c.name && key->name != "Desktop Client · " + c.name &&
          key->name != "Zelk Desktop · " + c.name) {
        return name_changed(c);
      }
      break;
    case RemoteKeyOwnership::External:
      break;
    case RemoteKeyOwnership::Unknown:
      // A row of a newer version: which name its key should carry is not known here, so the key is
      // not taken as checked.
      return finding(c, "unknown_ownership", unknown_text_description(c));
  }
  return finding(c, kReconciliationOk, "远端 API Key 已复核");
}

}  // namespace orvane
