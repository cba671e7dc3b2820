/*
 * Brings a typed relay address into one canonical form and rejects anything that isn't a plain
 * http or https base URL. validate_service_endpoint adds a second pass that requires https or a
 * loopback host.
 */
#include "zelk_api/server_address.h"

#include "base/app_error.h"
#include "base/text.h"
#include "base/url.h"

namespace orvane {
std::string normalize_server_address(std::string_view address) {
  std::string_view trimmed = without_trailing_slashes(trim_white_space(address));
  if (trimmed.empty()) throw message_error("服务端点为空");
  auto url = Url::parse(trimmed);
  if (!url) throw message_error("服务器地址格式不正确");
  if ((url->scheme() != "http" && url->scheme() != "https") || !url->has_host()) {
    throw message_error("服务器地址必须使用 http 或 https");
  }
  if (url->has_credentials() || url->query() || url->fragment()) {
    throw message_error("服务器地址不能包含凭证、查询参数或片段");
  }
  // Repeated endings are all removed: "/base/api/v1/api/v1/" becomes "/base", and "/api/v1" alone
  // becomes "", which is then set to "/". The final trim drops the resulting trailing slash.
  std::string path(without_trailing_slashes(url->path()));
  while (path.ends_with("/api/v1")) path.resize(path.size() - std::string_view("/api/v1").size());
  url->set_path(path.empty() ? "/" : path);
  return std::string(without_trailing_slashes(url->serialize()));
}

std::string validate_service_endpoint(std::string_view address) {
  std::string normalized = normalize_server_address(address);
  auto url = Url::parse(normalized);
  if (!url) throw message_error("服务端点格式不正确");
  if (!is_secure_or_loopback_url(*url)) throw message_error("服务端点必须使用 HTTPS");
  return normalized;
}

}  // namespace orvane
