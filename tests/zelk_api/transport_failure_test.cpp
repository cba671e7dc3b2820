/*
 * Checks how describe_transport_code turns a libcurl result code and a TransportTarget into a
 * cause (Connect, Timeout or Other) and a Chinese message naming the host. The target's connected
 * flag decides which wording a timeout gets and which of its two limits is named. Its port and
 * limits shape how the host and the seconds are written. Codes without a dedicated message fall
 * back to a generic text carrying the numeric code.
 */
#include "zelk_api/transport_failure.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using Cause = TransportCause;
using namespace std::chrono_literals;

TEST(TransportFailure, EachResultCodeReadsInChineseWithTheHost) {
  // Fields in order are host, port, connected and two limits; the timeout messages show 12 s named
  // before a connection exists and 30 s after.
  TransportTarget target{"relay.example.com", 8443, false, 12s, 30s};
  struct Case {
    CURLcode code;
    bool connected;
    Cause cause;
    const char* text;
  };
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, false, Cause::Connect, "无法连接到 relay.example.com:8443"},
      {CURLE_COULDNT_RESOLVE_HOST, false, Cause::Connect, "无法解析域名 relay.example.com"},
      {CURLE_OPERATION_TIMEDOUT, false, Cause::Timeout, "12 秒内未能连接到 relay.example.com:8443"},
      {CURLE_OPERATION_TIMEDOUT, true, Cause::Timeout, "relay.example.com:8443 在 30 秒内没有响应"},
      {CURLE_SSL_CONNECT_ERROR, false, Cause::Connect, "与 relay.example.com:8443 建立安全连接失败"},
      {CURLE_PEER_FAILED_VERIFICATION, false, Cause::Connect, "relay.example.com:8443 的证书不受信任，已停止连接"},
      {CURLE_SSL_CACERT_BADFILE, false, Cause::Connect, "与 relay.example.com:8443 建立安全连接失败"},
      {CURLE_RECV_ERROR, true, Cause::Other, "与 relay.example.com:8443 的连接中断"},
      {CURLE_SEND_ERROR, true, Cause::Other, "与 relay.example.com:8443 的连接中断"},
      {CURLE_PARTIAL_FILE, true, Cause::Other, "与 relay.example.com:8443 的连接中断"},
      {CURLE_GOT_NOTHING, true, Cause::Other, "relay.example.com:8443 没有响应就断开了连接"},
      {CURLE_WEIRD_SERVER_REPLY, true, Cause::Other, "relay.example.com:8443 返回的内容不是有效的 HTTP 响应"},
      {CURLE_LOGIN_DENIED, true, Cause::Other, "与 relay.example.com:8443 通信失败（传输错误 67）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The one target is reused across cases, so connected is set again for each.
    target.connected = c.connected;
    const TransportFailure failure = describe_transport_code(c.code, target);
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_EQ(failure.text, c.text);
  }
}

TEST(TransportFailure, TheDeadlineIsNamedWhenItWasShorterThanTheConnectTimeout) {
  // A default port is not written; an IPv6 host keeps its brackets; a limit below a second reads as
  // one second, never as zero.
  const TransportTarget target{"[::1]", std::nullopt, false, std::nullopt, 400ms};
  // Although connected is false, the no-response wording is used with the 400 ms limit shown as 1
  // second.
  EXPECT_EQ(describe_transport_code(CURLE_OPERATION_TIMEDOUT, target).text, "[::1] 在 1 秒内没有响应");
  EXPECT_EQ(describe_transport_code(CURLE_COULDNT_CONNECT, target).text, "无法连接到 [::1]");
  // no_answer_text gives the same wording directly from the target.
  EXPECT_EQ(no_answer_text(target), "[::1] 在 1 秒内没有响应");
}

}  // namespace
}  // namespace orvane
