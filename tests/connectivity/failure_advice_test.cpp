// Turning a failed answer or a failed transport into the finding and the advice the user reads.
#include "connectivity/failure_advice.h"

#include <gtest/gtest.h>

#include "support/nested_json.h"
#include "zelk_api/http_client.h"

namespace orvane {
namespace {

// Every status maps to a finding and a piece of advice, and the title is built as the source name,
// "返回 HTTP", the status, a full-width comma, then the finding. 408 and 504 share one finding, as
// do 500 and 599, while 302 and 418 get the generic refusal.
TEST(FailureAdvice, TitleFollowsTheStatus) {
  struct Case {
    int status;
    const char* title;
    const char* advice;
  };
  const std::vector<Case> cases = {
      {400, "请求参数或模型协议不兼容", "请确认默认模型仍可用；若模型刚更新，请刷新模型列表后重试。"},
      {401, "API Key 未通过认证", "请重新启用该连接，或检查服务器中的 API Key 状态。"},
      {403, "API Key 没有访问该 Group 或模型的权限", "请检查 API Key 绑定的 Group 与模型权限。"},
      {404, "Endpoint 不支持当前协议路径", "请刷新服务器配置；若仍失败，请检查后台 API 地址和协议路由。"},
      {408, "服务端或上游请求超时", "请稍后重试，并检查对应上游账号的可用状态。"},
      {504, "服务端或上游请求超时", "请稍后重试，并检查对应上游账号的可用状态。"},
      {409, "服务端当前状态与请求冲突", "请刷新连接和订阅状态后重试。"},
      {429, "额度、并发或上游容量暂时不足", "请检查订阅余量和重置时间，或稍后重试。"},
      {500, "服务端或上游暂时不可用", "请稍后重试；若持续失败，请在使用异常中查看对应请求。"},
      {599, "服务端或上游暂时不可用", "请稍后重试；若持续失败，请在使用异常中查看对应请求。"},
      {302, "服务端拒绝了请求", "请刷新连接状态；若持续失败，请查看使用异常详情。"},
      {418, "服务端拒绝了请求", "请刷新连接状态；若持续失败，请查看使用异常详情。"},
  };
  for (const Case& c : cases) {
    // An empty body adds no suffix, so the title ends right after the finding.
    const FailureAdvice advice = describe_http_error(c.status, "", "模型目录");
    EXPECT_EQ(advice.title, "模型目录返回 HTTP " + std::to_string(c.status) + "，" + c.title) << c.status;
    EXPECT_EQ(advice.advice, c.advice) << c.status;
  }
}

// The finding is suffixed with the service's own message. A string in error.message wins; a
// non-string one falls back to the outer message. Text without a message field is used whole, with
// its whitespace collapsed and trimmed. A whitespace-only body adds nothing, and an invalid byte
// becomes U+FFFD.
TEST(FailureAdvice, TakesTheServicesOwnMessage) {
  struct Case {
    std::string body;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {R"({"error":{"message":"bad key"},"message":"outer"})", "：bad key"},
      {R"({"error":{"message":5},"message":"outer"})", "：outer"},
      {R"({"detail":"  too \n many\t spaces "})", "：too many spaces"},
      {R"({"error":"plain error"})", "：plain error"},
      {R"({"error":{"code":1}})", R"(：{"error":{"code":1}})"},
      {"<html> Bad   Gateway </html>", "：<html> Bad Gateway </html>"},
      {" \n\t ", ""},
      {"\xff", "：\xEF\xBF\xBD"},
      {std::string(300, 'x'), "：" + std::string(240, 'x')},
      {std::string(239, 'x') + " y", "：" + std::string(239, 'x') + " "},
      // Nested past the parser's limit: read as text, like any body that is not JSON.
      {R"({"message":)" + testing::nested_arrays(100000) + "}",
       "：" + (R"({"message":)" + testing::nested_arrays(100000)).substr(0, 240)},
  };
  for (const Case& c : cases) {
    // The status is fixed at 401, so each case differs only in its suffix.
    EXPECT_EQ(describe_http_error(401, c.body, "真实请求").title, "真实请求返回 HTTP 401，API Key 未通过认证" + c.suffix)
        << c.body;
  }
  // The cut counts characters, not bytes.
  std::string chinese;
  // The message is cut after its whitespace is collapsed. That is why 239 x's, a space and y keep
  // a trailing space at 240 characters.
  for (int i = 0; i < 300; ++i) chinese += "错";
  // Each character is three bytes in UTF-8, so the 240 characters kept are 720 bytes.
  std::string kept;
  for (int i = 0; i < 240; ++i) kept += "错";
  // The source name is joined to "返回" without a space.
  EXPECT_EQ(describe_http_error(500, chinese, "L").title, "L返回 HTTP 500，服务端或上游暂时不可用：" + kept);
}

// The Timeout and Connect titles drop the transport's text, while Other appends it.
// describe_network_error gives the same form for a network AppError.
TEST(FailureAdvice, TransportFailuresByCause) {
  using Cause = HttpTransportError::Cause;
  EXPECT_EQ(describe_transport_failure(HttpTransportError(Cause::Timeout, "operation timed out")).title,
            "请求超时，未收到服务端响应");
  EXPECT_EQ(describe_transport_failure(HttpTransportError(Cause::Connect, "Connection refused")).title,
            "无法连接到 API 服务");
  const FailureAdvice large = describe_transport_failure(HttpTransportError(Cause::BodyTooLarge, "big"));
  EXPECT_EQ(large.title, "服务端响应异常过大，已停止读取");
  EXPECT_EQ(large.advice, "请确认 Endpoint 指向正确的 API 服务。");
  const FailureAdvice other = describe_transport_failure(HttpTransportError(Cause::Other, "builder error"));
  EXPECT_EQ(other.title, "网络请求失败：builder error");
  EXPECT_EQ(other.advice, "请刷新后重试；若持续失败，请导出脱敏诊断报告。");
  EXPECT_EQ(describe_network_error(AppError::network("reset")).title, "网络请求失败：reset");
}

}  // namespace
}  // namespace orvane
