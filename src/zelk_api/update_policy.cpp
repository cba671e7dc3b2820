/*
 * Fetches the desktop update policy without logging in and reads it into the page's camelCase
 * layout. The endpoint is resolved first, and the hosts that gave no answer during resolution are
 * handed to give_up_on_unanswered_host together with the policy URL before the GET is sent. The
 * answer's schema version must be 1. Only then is updateRequired stored in the relay context's
 * shared atomic flag.
 */
#include "zelk_api/update_policy.h"

#include "base/app_error.h"
#include "zelk_api/relay_context.h"
#include "base/json_record.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/relay_request.h"

namespace orvane {
namespace {

using json_record::Kind;
using json_record::Presence;

// Maps each snake_case member to its camelCase key. Only the last three members may be missing.
const json_record::Shape kDesktopUpdateStatus{
    "DesktopUpdateStatus",
    {{{"schema_version"}, "schemaVersion", Kind::I32},
     {{"current_version"}, "currentVersion", Kind::Text},
     {{"latest_version"}, "latestVersion", Kind::Text},
     {{"minimum_supported_version"}, "minimumSupportedVersion", Kind::Text},
     {{"update_available"}, "updateAvailable", Kind::Bool},
     {{"update_required"}, "updateRequired", Kind::Bool},
     {{"enforcement_enabled"}, "enforcementEnabled", Kind::Bool},
     {{"enforce_after"}, "enforceAfter", Kind::Text, Presence::Optional},
     {{"reason"}, "reason", Kind::Text, Presence::Optional},
     {{"manual_download_url"}, "manualDownloadUrl", Kind::Text, Presence::Optional}}};

}  // namespace

Json read_desktop_update_status(const Json& data) {
  try {
    Json status = json_record::read(data, kDesktopUpdateStatus, json_record::Faults::NamedWithoutValues);
    // The three optional texts are turned from null into "", so the page always receives strings
    // for them.
    for (const char* key : {"enforceAfter", "reason", "manualDownloadUrl"}) {
      if (status[key].is_null()) status[key] = "";
    }
    return status;
  } catch (const JsonReadError& e) {
    // Reader faults become an AppError of the Json kind and keep the reader's wording.
    throw AppError::json(e.what());
  }
}

Json get_desktop_update_policy(const RelayContext& relay) {
  std::vector<UnansweredHost> unanswered;
  DesktopEndpointStatus endpoint = resolve_service_endpoint(relay, false, &unanswered);
  const std::string policy_url = relay_api_url(endpoint.server_url, "/desktop/update-policy");
  give_up_on_unanswered_host(unanswered, policy_url);
  Json status = read_desktop_update_status(read_relay_response(unauthenticated_get(*relay.http_client, policy_url)));
  // An unsupported schema version throws before the flag is touched, so the flag keeps whatever
  // value it had before.
  if (status["schemaVersion"].get<int64_t>() != 1) {
    throw message_error("更新策略版本暂不支持，请从官网下载最新版 Orvane");
  }
  // A release store, so a thread that reads the flag with acquire also sees everything written
  // before it.
  relay.update_required.store(status["updateRequired"].get<bool>(), std::memory_order_release);
  return status;
}

}  // namespace orvane
