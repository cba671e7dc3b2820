#include "zelk_api/endpoint_resolver.h"

#include <algorithm>
#include <charconv>

#include "base/app_error.h"
#include "zelk_api/relay_context.h"
#include "local_state/database.h"
#include "base/json_record.h"
#include "base/time_text.h"
#include "base/text.h"
#include "base/url.h"
#include "zelk_api/http_client.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/server_address.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

constexpr int64_t kFreshSeconds = 301;  // a result is reused while 0 <= age < 301
constexpr std::string_view kPublicSettingsSuffix = "/api/v1/settings/public";

std::vector<std::string> discovery_urls_for(std::string_view base) {
  base = without_trailing_slashes(base);
  if (base.empty()) return {};
  std::vector<std::string> urls;
  for (const char* path : {"/api/v1/desktop/discovery", "/api/v1/settings/desktop", "/api/v1/settings/public"}) {
    urls.push_back(std::string(base) + path);
  }
  return urls;
}

// A signed 64-bit decimal number with an optional sign, nothing else.
std::optional<int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> format_checked_at(int64_t seconds) {
  // Times the clock type cannot hold (beyond the years 1678..2261) are not shown.
  constexpr int64_t kLimit = INT64_MAX / 1'000'000'000;
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return rfc3339_utc(SystemTime(std::chrono::seconds(seconds)));
}

// The endpoint a discovery answer names, or none when the answer does not qualify.
std::optional<std::string> endpoint_from_discovery(const Url& request_url, const Json& data) {
  const Json* control_plane = data.is_object() && data.contains("control_plane_url") ? &data["control_plane_url"]
                                                                                     : nullptr;
  try {
    if (control_plane && control_plane->is_string()) {
      auto version = data.find("schema_version");
      bool is_one = version != data.end() && version->is_number_integer() && !version->is_number_float() &&
                    version->get<int64_t>() == 1;
      if (!is_one) return std::nullopt;
      return validate_service_endpoint(control_plane->get<std::string>());
    }
    // A plain public-settings answer: the service lives where it was asked.
    const std::string full_path = request_url.path();
    std::string_view path = without_trailing_slashes(full_path);
    if (!path.ends_with(kPublicSettingsSuffix)) return std::nullopt;
    Url base = request_url;
    path.remove_suffix(kPublicSettingsSuffix.size());
    base.set_path(path.empty() ? "/" : path);
    base.set_query(std::nullopt);
    base.set_fragment(std::nullopt);
    return validate_service_endpoint(without_trailing_slashes(base.serialize()));
  } catch (const AppError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string_view endpoint_source_text(EndpointSource source) {
  switch (source) {
    case EndpointSource::Network: return "network";
    case EndpointSource::Cache: return "cache";
    case EndpointSource::Session: return "session";
  }
  return "network";
}

EndpointResolver::EndpointResolver() : EndpointResolver(ORVANE_DISCOVERY_BASE, unix_seconds_now) {}

EndpointResolver::EndpointResolver(std::string discovery_base, Clock clock)
    : discovery_urls_(discovery_urls_for(discovery_base)), clock_(std::move(clock)) {}

std::optional<std::string> EndpointResolver::discover(const RelayContext& relay,
                                                      std::vector<UnansweredHost>& unanswered) {
  for (const auto& raw : discovery_urls_) {
    auto url = Url::parse(trim_white_space(raw));
    if (!url || !is_secure_or_loopback_url(*url)) continue;
    const std::string origin = url->origin();
    // The addresses share their host: one that let a request run out of time is not asked again, so
    // a hung host costs one time limit instead of one per address.
    if (std::any_of(unanswered.begin(), unanswered.end(), [&](const UnansweredHost& h) { return h.origin == origin; })) {
      continue;
    }
    try {
      Json data = read_relay_response(unauthenticated_get(*relay.http_client, url->serialize()));
      if (auto endpoint = endpoint_from_discovery(*url, data)) return endpoint;
    } catch (const HttpTransportError& e) {
      if (e.cause() == HttpTransportError::Cause::Timeout) unanswered.push_back({origin, e});
    } catch (const AppError&) {
      // An unreachable or failing discovery address moves on to the next one, silently.
    }
  }
  return std::nullopt;
}

namespace {

// Moves the signed-in session to `url` (validated) and persists it; nothing changes when signed out
// or already there.
void sync_session_server_url(const RelayContext& relay, std::string_view url) {
  const std::string validated = validate_service_endpoint(url);
  // Applied to whichever session is current: a login or refresh that lands meanwhile is moved too.
  for (;;) {
    auto current = relay.session->current();
    if (!current.session || current.session->server_url == validated) return;
    PersistedSession moved = *current.session;
    moved.server_url = validated;
    if (relay.session->replace_if_current(current.generation, std::move(moved))) return;
  }
}

}  // namespace

DesktopEndpointStatus EndpointResolver::resolve(const RelayContext& relay, bool force_refresh,
                                                std::vector<UnansweredHost>* unanswered) {
  std::lock_guard resolving(resolve_lock_);
  const int64_t now = clock_();

  std::optional<std::pair<DesktopEndpointStatus, int64_t>> cached;
  {
    std::shared_lock read(cache_mutex_);
    cached = cache_;
  }
  if (cached && !force_refresh) {
    int64_t age = now - cached->second;
    if (cached->second <= now && age < kFreshSeconds) {
      sync_session_server_url(relay, cached->first.server_url);
      return cached->first;
    }
  }

  std::optional<std::string> stored = relay.db->get_app_setting(kEndpointUrlSetting);
  std::optional<int64_t> stored_checked_at;
  if (stored) {
    try {
      stored = validate_service_endpoint(*stored);
    } catch (const AppError&) {
      stored.reset();  // no longer acceptable: as if never stored
    }
  }
  if (stored) {
    if (auto text = relay.db->get_app_setting(kEndpointCheckedAtSetting)) stored_checked_at = parse_i64(*text);
  }

  DesktopEndpointStatus status;
  std::vector<UnansweredHost> silent;
  const std::optional<std::string> discovered = discover(relay, silent);
  if (unanswered) unanswered->insert(unanswered->end(), silent.begin(), silent.end());
  if (const auto& endpoint = discovered) {
    sync_session_server_url(relay, *endpoint);
    // A cache: a stored value this version cannot read is a newer version's and stays as it is.
    relay.db->refresh_app_setting(kEndpointUrlSetting, *endpoint);
    relay.db->refresh_app_setting(kEndpointCheckedAtSetting, std::to_string(now));
    status = {*endpoint, EndpointSource::Network, false, format_checked_at(now)};
  } else if (stored) {
    sync_session_server_url(relay, *stored);
    status = {*stored, EndpointSource::Cache, true, stored_checked_at ? format_checked_at(*stored_checked_at) : std::nullopt};
  } else if (auto session = relay.session->session()) {
    status = {session->server_url, EndpointSource::Session, true, std::nullopt};
  } else {
    throw message_error("无法获取服务端点，请检查网络后重试");
  }

  std::unique_lock write(cache_mutex_);
  cache_ = std::make_pair(status, now);
  return status;
}

DesktopEndpointStatus resolve_service_endpoint(const RelayContext& relay, bool force_refresh,
                                               std::vector<UnansweredHost>* unanswered) {
  return relay.endpoint->resolve(relay, force_refresh, unanswered);
}

void give_up_on_unanswered_host(const std::vector<UnansweredHost>& unanswered, std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed) return;
  const std::string origin = parsed->origin();
  for (const UnansweredHost& host : unanswered) {
    if (host.origin == origin) throw host.error;
  }
}

std::optional<std::string> fetch_public_settings(const RelayContext& relay) {
  const std::string server = require_session_server_url(*relay.session);
  Json data = read_relay_response(unauthenticated_get(*relay.http_client, relay_api_url(server, "/settings/public")));
  static const json_record::Shape kShape{
      "RemotePublicSettings", {{{"api_base_url"}, "apiBaseUrl", json_record::Kind::Text, json_record::Presence::Optional}}};
  try {
    Json settings = json_record::read(data, kShape, json_record::Faults::NamedWithoutValues);
    if (settings["apiBaseUrl"].is_null()) return std::nullopt;
    return settings["apiBaseUrl"].get<std::string>();
  } catch (const JsonReadError& e) {
    throw AppError::json(e.what());
  }
}

}  // namespace orvane
