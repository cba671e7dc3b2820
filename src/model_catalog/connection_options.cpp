/*
 * Builds the model choices for one provider group from three sources tried in turn: the group's
 * own model list, asked with one of the user's active keys, then the Codex tool's local model
 * cache (Codex only), then the service's channel list. Each source turns its own failures into an
 * empty list, so a broken upstream or missing cache only moves the lookup on to the next source.
 * The first non-empty list wins and its source is recorded. The channel list is the last step and
 * is returned even when empty. Both the upstream answer and the cache go through
 * parse_model_catalog.
 */
#include "model_catalog/connection_options.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>

#include "api_endpoint/group_endpoint.h"
#include "base/app_error.h"
#include "base/file_read.h"
#include "base/json_parse.h"
#include "base/time_text.h"
#include "base/text.h"
#include "configuration/config_directories.h"
#include "local_state/identity.h"
#include "model_catalog/model_list_request.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/relay_context.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

// A JSON integer is accepted only if it fits int64_t; an unsigned value above 9223372036854775807
// is refused, so it can never be converted and compared against a group id.
bool is_i64(const Json& value) {
  return value.is_number_integer() &&
         !(value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

// Keys are scanned in list order. The first one that is exactly "active", has a non-blank secret,
// and belongs to the group through either its group_id or its embedded group's id is chosen.
const RemoteApiKey* key_for_group(const std::vector<RemoteApiKey>& keys, int64_t group_id) {
  for (const RemoteApiKey& key : keys) {
    if (key.status != "active" || trim_white_space(key.key.reveal()).empty()) continue;
    if (key.group_id == group_id || (key.group && key.group->id == group_id)) return &key;
  }
  return nullptr;
}

// The group's own model list; empty whenever anything on the way fails.
std::vector<ConnectionModelOption> upstream_models(const ConnectionOptionsContext& ctx, Provider provider,
                                                   const RemoteGroup& group) {
  try {
    // The keys, the public settings and the session's server URL are all fetched before a key is
    // chosen. Any of them throwing a std::exception ends in an empty list through the catch below.
    const std::vector<RemoteApiKey> keys = fetch_all_api_keys(ctx.relay);
    const std::optional<std::string> api_base = fetch_public_settings(ctx.relay);
    const std::string server_url = require_session_server_url(*ctx.relay.session);
    const RemoteApiKey* key = key_for_group(keys, group.id);
    if (!key) return {};

    // An absent public API base is passed on as an empty string, and connection_api_endpoint works
    // out the endpoint from it together with the server URL and the group's platform.
    const std::string endpoint = connection_api_endpoint(api_base.value_or(""), server_url, group.platform);
    HttpRequest request = model_list_request(provider, endpoint, key->key.reveal());

    HttpClientSettings settings = new_http_client_builder();
    settings.user_agent = std::string(identity::kProductName) + "/" + std::string(identity::kVersion);
    settings.connect_timeout = ctx.upstream_connect_timeout;
    settings.total_timeout = ctx.upstream_timeout;
    const HttpClient client(std::move(settings));
    const HttpResponse response = client.send(std::move(request));
    // Any status outside 200–299, such as 301 or 404, counts as no models rather than as an error,
    // so the lookup falls through to the next source.
    if (response.status < 200 || response.status > 299) return {};
    return parse_model_catalog(parse_json(response.body));
  } catch (const std::exception&) {
    return {};
  }
}

// Reads models_cache.json in the Codex configuration directory, capped at kModelsCacheMaxBytes. A
// std::exception from locating, reading or parsing the file yields an empty list.
std::vector<ConnectionModelOption> cached_codex_models(const ConnectionOptionsContext& ctx) {
  try {
    const std::filesystem::path cache = codex_config_dir(ctx.config_dirs) / "models_cache.json";
    return parse_model_catalog(parse_json(read_whole_file(cache, kModelsCacheMaxBytes)));
  } catch (const std::exception&) {
    return {};
  }
}

// The channel list's supported models for the group: platform items of exactly `platform` that name
// the group id, their model names in order, each name once.
std::vector<ConnectionModelOption> server_catalog_models(const Json& channels, std::string_view platform,
                                                         int64_t group_id) {
  // names keeps raw model names in first-seen order across every matching item of every channel,
  // and taken drops exact repeats.
  std::vector<std::string> names;
  std::unordered_set<std::string> taken;
  if (channels.is_array()) {
    for (const Json& channel : channels) {
      if (!channel.is_object()) continue;
      const auto platforms = channel.find("platforms");
      if (platforms == channel.end() || !platforms->is_array()) continue;
      for (const Json& item : *platforms) {
        if (!item.is_object()) continue;
        const auto item_platform = item.find("platform");
        if (item_platform == item.end() || !item_platform->is_string() || *item_platform != platform) continue;
        const auto groups = item.find("groups");
        if (groups == item.end() || !groups->is_array()) continue;
        // A group entry matches only when its "id" is an in-range JSON integer equal to group_id;
        // a string "7" or a fractional 7.5 never matches.
        const bool names_group = std::any_of(groups->begin(), groups->end(), [&](const Json& g) {
          if (!g.is_object()) return false;
          const auto id = g.find("id");
          return id != g.end() && is_i64(*id) && id->get<int64_t>() == group_id;
        });
        if (!names_group) continue;
        const auto models = item.find("supported_models");
        if (models == item.end() || !models->is_array()) continue;
        for (const Json& model : *models) {
          if (!model.is_object()) continue;
          const auto name = model.find("name");
          if (name == model.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
          if (taken.insert(name->get<std::string>()).second) names.push_back(name->get<std::string>());
        }
      }
    }
  }
  // A second pass is needed because trimming can merge names that differed: " m1" and "m1 " both
  // become "m1" and only the first is kept, while a name of blanks alone is dropped. The trimmed
  // name serves as both id and display name.
  std::vector<ConnectionModelOption> out;
  std::unordered_set<std::string> used;
  for (const std::string& name : names) {
    const std::string trimmed(trim_white_space(name));
    if (trimmed.empty() || !used.insert(trimmed).second) continue;
    out.push_back({trimmed, trimmed, std::nullopt, {}, std::nullopt});
  }
  return out;
}

}  // namespace

ConnectionOptionsCatalog get_connection_options(const ConnectionOptionsContext& ctx, Provider provider,
                                                int64_t group_id) {
  // Groups are fetched fresh on each call, and the requested one must be both listed and exactly
  // "active".
  const std::vector<RemoteGroup> groups = fetch_available_groups(ctx.relay);
  const auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const RemoteGroup& g) { return g.id == group_id && g.status == "active"; });
  if (group == groups.end()) throw message_error("所选 Group 已不可用，请刷新后重试");
  if (!provider_matches_platform(provider, group->platform)) throw message_error("Provider 与 Group 类型不兼容");

  ConnectionOptionsCatalog catalog;
  catalog.provider = provider;
  catalog.group_id = group_id;
  // The timestamp is taken before any source is tried, so it marks the start of the lookup.
  catalog.fetched_at = rfc3339_utc_now();

  catalog.models = upstream_models(ctx, provider, *group);
  if (!catalog.models.empty()) {
    catalog.source = "upstream";
    return catalog;
  }
  // Only Codex has a local cache to fall back on; every other provider goes straight to the
  // channel list.
  if (provider == Provider::Codex) {
    catalog.models = cached_codex_models(ctx);
    if (!catalog.models.empty()) {
      catalog.source = "local_cache";
      return catalog;
    }
  }
  // channels starts as an empty array, so a failed request leaves an empty catalog with source
  // "server_catalog".
  Json channels = Json::array();
  try {
    channels = request_relay_data(ctx.relay, RelayRequest::get("/channels/available"));
  } catch (const std::exception&) {
    // The last resort never fails the command: no channel list is an empty catalog.
  }
  // Channel items are matched on the group's platform text exactly.
  catalog.models = server_catalog_models(channels, group->platform, group_id);
  catalog.source = "server_catalog";
  return catalog;
}

}  // namespace orvane
