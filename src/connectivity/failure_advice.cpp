/*
 * Turns a failed HTTP answer or a transport error into a FailureAdvice of a title and advice. For
 * an HTTP status, the body is read as UTF-8 with bad bytes replaced, and the service's own message
 * is taken from a JSON body, or else the raw text is used. That message has its white space
 * collapsed, is capped at 240 characters and is appended to a title chosen by the status.
 * Transport errors are sorted by the cause of an HttpTransportError, and any other error falls
 * back to a generic network message carrying the error's detail.
 */
#include "connectivity/failure_advice.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/app_error.h"
#include "base/json.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "zelk_api/http_client.h"

namespace orvane {
namespace {

constexpr size_t kMessageMaxChars = 240;

// The service's own message: the first text among /error/message, message, detail and error of a
// JSON body, else the whole body.
std::string service_message(const std::string& text) {
  // A parse failure does not throw here; a default Json is used instead, so the raw text can still
  // serve as the message.
  const Json document = try_parse_json(text).value_or(Json());
  if (document.is_object()) {
    // A nested error object's message wins; an error that is a plain string is only taken later,
    // in the loop below.
    if (const auto error = document.find("error"); error != document.end() && error->is_object()) {
      if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
        return message->get<std::string>();
      }
    }
    // Order matters: with {"message":"a","error":"b"} the result is "a".
    for (const char* name : {"message", "detail", "error"}) {
      if (const auto it = document.find(name); it != document.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return text;
}

// The words of `text` (split at Unicode white space) joined by one space, at most `max_chars`
// characters.
std::string collapse_white_space(const std::string& text, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  bool pending_space = false;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  // chars counts code points, not bytes, so a Chinese message keeps up to 240 characters even
  // though each takes three UTF-8 bytes.
  while (i < length && chars < max_chars) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one code point, or past a malformed sequence while setting c negative;
    // such bytes fail the c >= 0 test and are copied as they are.
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // Leading white space sets no pending space because out is still empty, and trailing white
      // space never emits one. Example: "  a \n b  " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      // The joining space counts toward max_chars as well.
      if (++chars == max_chars) break;
    }
    out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    ++chars;
  }
  return out;
}

FailureAdvice status_finding(int status) {
  switch (status) {
    case 400:
      return {"请求参数或模型协议不兼容", "请确认默认模型仍可用；若模型刚更新，请刷新模型列表后重试。"};
    case 401:
      return {"API Key 未通过认证", "请重新启用该连接，或检查服务器中的 API Key 状态。"};
    case 403:
      return {"API Key 没有访问该 Group 或模型的权限", "请检查 API Key 绑定的 Group 与模型权限。"};
    case 404:
      return {"Endpoint 不支持当前协议路径", "请刷新服务器配置；若仍失败，请检查后台 API 地址和协议路由。"};
    case 408:
    case 504:
      return {"服务端或上游请求超时", "请稍后重试，并检查对应上游账号的可用状态。"};
    case 409:
      return {"服务端当前状态与请求冲突", "请刷新连接和订阅状态后重试。"};
    case 429:
      return {"额度、并发或上游容量暂时不足", "请检查订阅余量和重置时间，或稍后重试。"};
    default:
      // Any other 5xx status lands here; 504 was already matched above as a timeout.
      if (status >= 500 && status <= 599) {
        return {"服务端或上游暂时不可用", "请稍后重试；若持续失败，请在使用异常中查看对应请求。"};
      }
      return {"服务端拒绝了请求", "请刷新连接状态；若持续失败，请查看使用异常详情。"};
  }
}

}  // namespace

FailureAdvice describe_http_error(int status, std::string_view body, std::string_view label) {
  const std::string message = collapse_white_space(service_message(utf8_lossy(body)), kMessageMaxChars);
  const std::string suffix = message.empty() ? "" : fmt::format("：{}", message);
  FailureAdvice finding = status_finding(status);
  // Example: label "真实请求", status 401 and a body message "bad key" give "真实请求返回 HTTP 401，API Key
  // 未通过认证：bad key".
  finding.title = fmt::format("{}返回 HTTP {}，{}{}", label, status, finding.title, suffix);
  return finding;
}

FailureAdvice describe_network_error(const AppError& error) {
  // For an error that is not an HttpTransportError the cast is null, and the generic message below
  // is used.
  const auto* transport = dynamic_cast<const HttpTransportError*>(&error);
  if (transport && transport->cause() == HttpTransportError::Cause::Timeout) {
    return {"请求超时，未收到服务端响应", "请稍后重试；若持续超时，请检查网络或上游账号状态。"};
  }
  if (transport && transport->cause() == HttpTransportError::Cause::Connect) {
    return {"无法连接到 API 服务", "请检查网络连接；客户端会在刷新后重新获取最新服务地址。"};
  }
  return {fmt::format("网络请求失败：{}", error.detail()), "请刷新后重试；若持续失败，请导出脱敏诊断报告。"};
}

FailureAdvice describe_transport_failure(const AppError& error) {
  const auto* transport = dynamic_cast<const HttpTransportError*>(&error);
  // Only a body over the client's limit is singled out here; timeouts and connection failures are
  // left to describe_network_error.
  if (transport && transport->cause() == HttpTransportError::Cause::BodyTooLarge) {
    return {"服务端响应异常过大，已停止读取", "请确认 Endpoint 指向正确的 API 服务。"};
  }
  return describe_network_error(error);
}

}  // namespace orvane
