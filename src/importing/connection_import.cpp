/*
 * Builds the import preview and carries out one import. Both paths rescan the sources through the
 * context's scan function, then fetch the account's groups, keys, server URL and public API base
 * concurrently. compatible_groups decides where a candidate may go, and key_with_secret finds the
 * account key whose secret equals the candidate's. The preview only describes these outcomes. The
 * import re-checks everything against fresh data, reuses the matched key or creates one, writes
 * the secret to the keychain and then the row to the database, and undoes the keychain entry and
 * any created key when a later step fails.
 */
#include "importing/connection_import.h"

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "api_endpoint/group_endpoint.h"
#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "switching/connection_rules.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/relay_context.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

// What both commands need from the service, asked concurrently.
struct AccountFacts {
  std::vector<RemoteGroup> groups;
  std::vector<RemoteApiKey> keys;
  std::string server_url;
  std::string api_base_url;
};

// The four requests run on their own threads and are joined in order. The lambdas capture relay by
// reference, which holds because every future is joined or destroyed before return, and destroying
// a std::async future waits for its task. If one get() throws, the exception leaves only after the
// remaining tasks finish. A missing public API base becomes an empty string for
// connection_api_endpoint.
AccountFacts fetch_account_facts(const RelayContext& relay) {
  auto groups = std::async(std::launch::async, [&] { return fetch_available_groups(relay); });
  auto keys = std::async(std::launch::async, [&] { return fetch_all_api_keys(relay); });
  auto server = std::async(std::launch::async, [&] { return require_session_server_url(*relay.session); });
  auto settings = std::async(std::launch::async, [&] { return fetch_public_settings(relay); });
  AccountFacts facts;
  facts.groups = groups.get();
  facts.keys = keys.get();
  facts.server_url = server.get();
  facts.api_base_url = settings.get().value_or("");
  return facts;
}

// A linear search comparing whole secrets. The result points into keys, so it is valid only while
// that vector lives unchanged. It is null when no account key has the same secret.
const RemoteApiKey* key_with_secret(const std::vector<RemoteApiKey>& keys, const SecretString& secret) {
  const auto it = std::find_if(keys.begin(), keys.end(), [&](const RemoteApiKey& k) { return k.key == secret; });
  return it == keys.end() ? nullptr : &*it;
}

ImportPreviewCandidate preview_candidate(const ImportCandidate& candidate, const std::vector<RemoteGroup>& compatible,
                                         const RemoteApiKey* matched) {
  ImportPreviewCandidate out;
  out.compatible_groups = compatible;
  out.key_strategy = "create_managed";
  if (matched) {
    // With a matched key, only the key's own group may remain. For example, compatible groups 5
    // and 7 with a key bound to 7 leave just 7, while a key with no group, or one bound to 9,
    // leaves none.
    std::erase_if(out.compatible_groups,
                  [&](const RemoteGroup& g) { return !matched->group_id || g.id != *matched->group_id; });
    // Reuse needs the key to be active and its group still compatible. Otherwise the key exists
    // but cannot be used, and the import refuses it rather than creating a second key.
    out.key_strategy =
        !out.compatible_groups.empty() && matched->status == "active" ? "reuse_existing" : "remote_unavailable";
    out.remote_api_key_id = matched->id;
    out.matched_group_id = matched->group_id;
    if (!out.compatible_groups.empty()) out.matched_group_name = out.compatible_groups.front().name;
  }

  out.will_modify = {"Orvane 本地连接库", "系统钥匙串中的连接凭证副本"};
  // Only a created key changes the server, so only that strategy lists a server change.
  if (out.key_strategy == "create_managed") out.will_modify.push_back("当前服务器：新建一个桌面端托管 API Key");
  out.will_not_modify = {candidate.locator};
  if (candidate.source_kind == kSourceCcSwitch) {
    out.will_not_modify.push_back("现有 CC Switch Provider 记录");
  } else if (candidate.source_kind == kSourceCodexPlusPlus) {
    out.will_not_modify.push_back("现有 Codex++ Provider 记录");
  } else {
    out.will_not_modify.push_back("现有来源配置");
  }
  out.will_not_modify.push_back("当前 Live Provider 配置（只有以后明确启用时才切换）");
  if (candidate.provider == Provider::Codex) out.will_not_modify.push_back("~/.codex/auth.json");

  out.id = candidate.fingerprint;
  out.source_kind = candidate.source_kind;
  out.source_path = candidate.locator;
  out.source_name = candidate.name;
  out.provider = candidate.provider;
  out.endpoint = candidate.endpoint;
  out.model = candidate.model;
  // The hint shows at most the first and last four characters, never the whole secret.
  out.key_hint = import_key_hint(candidate.key.reveal());
  return out;
}

// Runs `undo` and swallows its failure: the failure being reported is the one that came first.
template <typename Undo>
void quietly(Undo&& undo) {
  try {
    undo();
  } catch (const std::exception&) {
  }
}

}  // namespace

// All three fields must be present, and members outside kImportConnectionInputFields are refused
// by the reader. The name is validated later, by the import, not here.
ImportConnectionInput read_import_connection_input(const Json& value) {
  const json_reader::RecordReader record(value, "ImportConnectionInput",
                                         {kImportConnectionInputFields.begin(), kImportConnectionInputFields.end()},
                                         json_reader::UnknownMembers::Refuse);
  ImportConnectionInput input;
  input.candidate_id = json_reader::read_string(record.require("candidateId"));
  input.group_id = json_reader::read_i64(record.require("groupId"));
  input.name = json_reader::read_string(record.require("name"));
  return input;
}

// Each group's endpoint is derived per platform from the same api_base_url and server_url. A
// candidate whose endpoint names another server therefore matches no group, and the result is
// empty.
std::vector<RemoteGroup> compatible_groups(const std::vector<RemoteGroup>& groups, const ImportCandidate& candidate,
                                           std::string_view api_base_url, std::string_view server_url) {
  std::vector<RemoteGroup> out;
  for (const RemoteGroup& group : groups) {
    if (group.status != "active" || !provider_matches_platform(candidate.provider, group.platform)) continue;
    if (!same_api_base(candidate.endpoint, connection_api_endpoint(api_base_url, server_url, group.platform))) continue;
    out.push_back(group);
  }
  return out;
}

ImportPreview preview_connection_imports(const ImportContext& ctx) {
  ImportScan scan = ctx.scan();
  // The scan runs first on this thread, so a failing scan ends the call before any network request
  // is made.
  const AccountFacts facts = fetch_account_facts(ctx.relay);
  ImportPreview preview;
  std::vector<std::string> ignored;
  // Ignored candidates collect in a separate list, capped like other repeated warnings, so the
  // scan's own warnings come first in the result.
  RepeatedWarnings ignored_warnings(ignored);
  for (const ImportCandidate& candidate : scan.candidates) {
    const std::vector<RemoteGroup> compatible = compatible_groups(facts.groups, candidate, facts.api_base_url, facts.server_url);
    if (compatible.empty()) {
      ignored_warnings.add(fmt::format("已忽略“{}”：Endpoint 不属于当前服务器，或没有兼容的可用 Group", candidate.name));
      continue;
    }
    preview.candidates.push_back(preview_candidate(candidate, compatible, key_with_secret(facts.keys, candidate.key)));
  }
  // finish must run before the list is moved out, or the count of left-out warnings is never
  // appended.
  ignored_warnings.finish();
  preview.warnings = std::move(scan.warnings);
  for (std::string& warning : ignored) preview.warnings.push_back(std::move(warning));
  return preview;
}

ConnectionRecord import_connection_candidate(const ImportContext& ctx, const ImportConnectionInput& input) {
  // The name is checked before any scan or request, so a bad name fails with no side effects.
  const std::string name = validate_connection_name(input.name);
  const ImportScan scan = ctx.scan();
  const auto candidate = std::find_if(scan.candidates.begin(), scan.candidates.end(),
                                      [&](const ImportCandidate& c) { return c.fingerprint == input.candidate_id; });
  // The id is the fingerprint, which covers source, locator, name, endpoint and key. Any change to
  // the source since the preview therefore makes this lookup fail.
  if (candidate == scan.candidates.end()) throw message_error("导入来源已变化，请重新扫描并确认");

  // The facts are fetched again rather than taken from the preview. The chosen group is then
  // re-checked with the same two tests that compatible_groups applies.
  const AccountFacts facts = fetch_account_facts(ctx.relay);
  const std::optional<RemoteGroup> group = select_available_group(facts.groups, input.group_id);
  if (!group) throw message_error("所选 Group 已不可用，请重新扫描");
  const std::string endpoint = connection_api_endpoint(facts.api_base_url, facts.server_url, group->platform);
  if (!provider_matches_platform(candidate->provider, group->platform) || !same_api_base(candidate->endpoint, endpoint)) {
    throw message_error("导入配置的 Provider、Endpoint 与所选 Group 不匹配");
  }

  RemoteApiKey key;
  RemoteKeyOwnership ownership = RemoteKeyOwnership::External;
  bool created = false;
  // A matched key is never changed. It must be active and already bound to the chosen group, or
  // the import stops before anything is created or written.
  if (const RemoteApiKey* matched = key_with_secret(facts.keys, candidate->key)) {
    if (matched->status != "active") {
      throw message_error(fmt::format("匹配到的远端 API Key 状态为 {}，不能导入", matched->status));
    }
    if (!matched->group_id || *matched->group_id != group->id) {
      throw message_error("匹配到的外部 API Key 已绑定其他 Group；Orvane 不会自动修改它");
    }
    key = *matched;
  } else {
    // Only this branch changes the server, and created marks the key for removal if a later step
    // fails.
    key = create_remote_api_key(ctx.relay, name, group->id);
    ownership = RemoteKeyOwnership::Server;
    created = true;
  }

  ConnectionRecord record;
  try {
    // The duplicate check sits inside the try, so with a created key its failure also removes that
    // key.
    const std::vector<ConnectionRecord> stored = list_connections(ctx.db);
    if (std::any_of(stored.begin(), stored.end(),
                    [&](const ConnectionRecord& c) { return c.remote_api_key_id == key.id; })) {
      throw message_error("这个远端 API Key 已经导入，无需重复添加");
    }
    record.id = new_uuid_v4();
    record.name = name;
    record.provider = candidate->provider;
    record.kind = ConnectionKind::Zelk;
    record.group_id = group->id;
    record.group_name = group->name;
    record.group_platform = group->platform;
    record.api_endpoint = endpoint;
    record.model = candidate->model;
    record.state = ConnectionState::Ready;
    record.created_at = rfc3339_utc_now();
    record.remote_api_key_id = key.id;
    record.remote_key_ownership = ownership;
    // A reused key is the candidate's own secret; a created one is the service's.
    save_connection_secret(ctx.keychain, record.id, (created ? key.key : candidate->key).reveal());
    try {
      // The secret is saved before the row, so no row is stored without its secret. When the
      // insert fails, the keychain entry is removed again and the insert's own error is rethrown.
      insert_connection_row(ctx.db, record);
    } catch (const std::exception&) {
      quietly([&] { delete_connection_secret(ctx.keychain, record.id); });
      throw;
    }
  } catch (const std::exception&) {
    // A key made for this import is removed again whatever local step failed, the reading of the
    // stored connections included: the user asked for a connection, not for a stray key.
    if (created) quietly([&] { delete_remote_api_key(ctx.relay, key.id); });
    throw;
  }
  return record;
}

}  // namespace orvane
