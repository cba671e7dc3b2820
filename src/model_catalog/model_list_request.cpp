#include "model_catalog/model_list_request.h"

#include <string>

#include "api_endpoint/connection_endpoint.h"
#include "base/url.h"
#include "local_state/identity.h"
#include "local_state/tool_facts.h"

namespace orvane {

HttpRequest model_list_request(Provider provider, std::string_view endpoint, std::string_view key) {
  Url url = models_probe_url(endpoint, provider == Provider::Gemini);
  if (tool_facts(provider).model_list_names_client_version) {
    const std::string pair = "client_version=" + std::string(identity::kVersion);
    url.set_query(url.query() && !url.query()->empty() ? *url.query() + "&" + pair : pair);
  }
  HttpRequest request;
  request.url = url.serialize(true);
  // A key that could not be a header value fails the request when it is sent, never reaching the wire.
  request.header("Authorization", std::string("Bearer ").append(key));
  return request;
}

}  // namespace orvane
