/*
 * Runs curl_global_init at most once per process, keeps whether it succeeded, and throws on every
 * call when it did not.
 */
#include "base/tls_provider.h"

#include <mutex>

#include <curl/curl.h>

#include "base/app_error.h"

namespace orvane {

void tls_provider_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!ready) throw message_error("无法初始化 TLS 加密提供者");
}

}  // namespace orvane
