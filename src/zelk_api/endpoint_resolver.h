#pragma once
// Which base URL the relay service has: asked of the built-in discovery addresses, remembered in the
// settings and for 300 seconds in memory, with the last stored endpoint and then the signed-in
// session's server as stale fallbacks. The session follows a newly discovered server.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zelk_api/http_client.h"

namespace orvane {

struct RelayContext;

// Where the service's address came from: discovered just now, the stored endpoint of an earlier
// discovery, or the signed-in session's server.
enum class EndpointSource { Network, Cache, Session };
// "network", "cache", "session".
std::string_view endpoint_source_text(EndpointSource source);

struct DesktopEndpointStatus {
  std::string server_url;
  EndpointSource source = EndpointSource::Network;
  bool stale = false;
  std::optional<std::string> checked_at;  // RFC 3339, whole seconds, +00:00

  bool operator==(const DesktopEndpointStatus&) const = default;
};

inline constexpr std::string_view kEndpointUrlSetting = "desktop_endpoint:url";
inline constexpr std::string_view kEndpointCheckedAtSetting = "desktop_endpoint:checked_at";

// A host that let a discovery request of this resolution run out of time, with what that request
// failed with. A caller going to the same host next gives up on it at once
// (`give_up_on_unanswered_host`), so a person waits one time limit for a host that does not answer.
struct UnansweredHost {
  std::string origin;  // "scheme://host[:port]"
  HttpTransportError error;
};

class EndpointResolver {
 public:
  using Clock = std::function<int64_t()>;  // Unix seconds

  // The discovery base of this build (ORVANE_DISCOVERY_BASE) and the system clock.
  EndpointResolver();
  // Tests: a relay of their own as the discovery base and a clock they move.
  EndpointResolver(std::string discovery_base, Clock clock);

  // One resolution at a time; a result at most 300 seconds old is reused unless `force_refresh`.
  // Discovery passes over the addresses of a host that has already let one of them run out of time;
  // those hosts are added to `unanswered` when given.
  DesktopEndpointStatus resolve(const RelayContext& relay, bool force_refresh,
                                std::vector<UnansweredHost>* unanswered = nullptr);

 private:
  std::optional<std::string> discover(const RelayContext& relay, std::vector<UnansweredHost>& unanswered);

  std::vector<std::string> discovery_urls_;
  Clock clock_;
  std::mutex resolve_lock_;
  std::shared_mutex cache_mutex_;
  std::optional<std::pair<DesktopEndpointStatus, int64_t>> cache_;
};

// resolve() of the state's resolver.
DesktopEndpointStatus resolve_service_endpoint(const RelayContext& relay, bool force_refresh,
                                               std::vector<UnansweredHost>* unanswered = nullptr);

// Throws the error of `url`'s host when it is one of `unanswered`; otherwise does nothing.
void give_up_on_unanswered_host(const std::vector<UnansweredHost>& unanswered, std::string_view url);

// `api_base_url` of the public settings of the session's server ("请先登录账号" when signed out).
std::optional<std::string> fetch_public_settings(const RelayContext& relay);

}  // namespace orvane
