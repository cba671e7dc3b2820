/*
 * Turns a libcurl result code and the target of a failed request into a cause and one Chinese
 * sentence naming the host. host_and_port and seconds build the parts of that sentence. Codes are
 * grouped by what the user can act on: timeouts, failures to connect or resolve, TLS failures that
 * count as connection failures, and broken or malformed replies. Any code not listed gets a
 * generic sentence that carries the number.
 */
#include "zelk_api/transport_failure.h"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

namespace orvane {

namespace {

using Cause = TransportCause;

std::string host_and_port(const TransportTarget& target) {
  // The port appears only when the URL names one. The host keeps its brackets, so an IPv6 target
  // reads "[::1]:8443".
  return target.port ? fmt::format("{}:{}", target.host, *target.port) : target.host;
}

// Whole seconds, rounded up, so a limit below one second never reads as "0 秒".
int64_t seconds(std::chrono::milliseconds ms) { return std::max<int64_t>(1, (ms.count() + 999) / 1000); }

}  // namespace

std::string no_answer_text(const TransportTarget& target) {
  // For example, a total_timeout of 1500 ms reads "… 在 2 秒内没有响应".
  return fmt::format("{} 在 {} 秒内没有响应", host_and_port(target), seconds(target.total_timeout));
}

TransportFailure describe_transport_code(int curl_code, const TransportTarget& target) {
  const std::string where = host_and_port(target);
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OPERATION_TIMEDOUT:
      // A timeout before any connection stood, when a separate connect timeout applied, blames
      // that limit. A connect_timeout of 10000 ms reads "10 秒内未能连接到 host". Every other timeout is
      // blamed on the request's deadline.
      if (!target.connected && target.connect_timeout) {
        return {Cause::Timeout, fmt::format("{} 秒内未能连接到 {}", seconds(*target.connect_timeout), where)};
      }
      return {Cause::Timeout, no_answer_text(target)};
    case CURLE_COULDNT_CONNECT:
      return {Cause::Connect, fmt::format("无法连接到 {}", where)};
    case CURLE_COULDNT_RESOLVE_HOST:
      // Only the host is named, without the port, because resolution concerns the name alone.
      return {Cause::Connect, fmt::format("无法解析域名 {}", target.host)};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {Cause::Connect, "无法解析代理服务器的地址"};
    case CURLE_PEER_FAILED_VERIFICATION:
      return {Cause::Connect, fmt::format("{} 的证书不受信任，已停止连接", where)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      // Every TLS setup and certificate failure except a failed peer verification shares this
      // sentence and counts as a connection failure.
      return {Cause::Connect, fmt::format("与 {} 建立安全连接失败", where)};
    case CURLE_GOT_NOTHING:
      return {Cause::Other, fmt::format("{} 没有响应就断开了连接", where)};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return {Cause::Other, fmt::format("与 {} 的连接中断", where)};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return {Cause::Other, fmt::format("{} 返回的内容不是有效的 HTTP 响应", where)};
    case CURLE_OUT_OF_MEMORY:
      return {Cause::Other, "内存不足，请求未完成"};
    default:
      // The raw code stays in the sentence so that unlisted failures can still be told apart.
      return {Cause::Other, fmt::format("与 {} 通信失败（传输错误 {}）", where, curl_code)};
  }
}

}  // namespace orvane
