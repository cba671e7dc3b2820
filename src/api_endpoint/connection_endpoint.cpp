/*
 * Builds the URL of a request to a connection from its user-entered endpoint. It checks the
 * scheme, credentials and host, and drops the query and fragment. It then strips a known resource
 * path and a "v1" or "v1beta" segment, and appends the caller's version and resource, unless the
 * path already ends in a version of its own. models_probe_url uses it with "v1beta" for Gemini and
 * "v1" otherwise.
 */
#include "api_endpoint/connection_endpoint.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"

namespace orvane {
namespace {

// Cuts the first of `endings` that the path ends with.
std::string_view cut_one(std::string_view path, std::initializer_list<std::string_view> endings) {
  // Only the first matching ending is cut, so a path shrinks at most once per call. The caller
  // chains two calls: the first removes a versioned ending whole, the second a bare one.
  for (const auto ending : endings) {
    if (path.ends_with(ending)) return path.substr(0, path.size() - ending.size());
  }
  return path;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "v", a digit, then letters, digits, "-", "." or "_".
bool is_version_segment(std::string_view segment) {
  if (segment.size() < 2 || segment[0] != 'v' || segment[1] < '0' || segment[1] > '9') return false;
  for (const char c : segment.substr(2)) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace

Url normalize_connection_endpoint(std::string_view endpoint, std::string_view version, std::string_view resource) {
  const std::string_view text = without_trailing_slashes(trim_white_space(endpoint));
  auto url = Url::parse(text);
  if (!url) throw message_error("Connection Endpoint 不是有效 URL");
  if (url->scheme() != "http" && url->scheme() != "https") throw message_error("Connection Endpoint 只允许 HTTP(S)");
  if (url->has_credentials()) throw message_error("Connection Endpoint 不能包含用户名或密码");
  if (!url->has_host() || url->host().empty()) throw message_error("Connection Endpoint 缺少主机名");
  url->set_query(std::nullopt);
  url->set_fragment(std::nullopt);

  const std::string full_path = url->path();
  std::string_view path = without_trailing_slashes(full_path);
  path = cut_one(path, {"/v1/chat/completions", "/v1/responses", "/v1/messages", "/v1/models", "/v1beta/models"});
  path = cut_one(path, {"/chat/completions", "/responses", "/messages", "/models"});
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const bool own_version = is_version_segment(last) && last != "v1" && last != "v1beta";
  if (last == "v1" || last == "v1beta") path = without_trailing_slashes(path.substr(0, path.size() - last.size()));

  std::string new_path;
  if (own_version) {
    new_path = fmt::format("{}/{}", path, resource);
  } else if (!path.empty()) {
    new_path = fmt::format("{}/{}/{}", path, version, resource);
  } else {
    // Reached for a bare host: version "v1" and resource "models" give "/v1/models".
    new_path = fmt::format("/{}/{}", version, resource);
  }
  url->set_path(new_path);
  return *url;
}

Url models_probe_url(std::string_view endpoint, bool gemini) {
  return normalize_connection_endpoint(endpoint, gemini ? "v1beta" : "v1", "models");
}

}  // namespace orvane
