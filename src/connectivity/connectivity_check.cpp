#include "connectivity/connectivity_check.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "api_endpoint/connection_endpoint.h"
#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "base/time_text.h"
#include "connectivity/failure_advice.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/identity.h"
#include "local_state/tool_facts.h"
#include "model_catalog/model_catalog.h"
#include "model_catalog/model_list_request.h"
#include "zelk_api/http_client.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReplyPrompt = "Reply with OK.";

uint64_t elapsed_ms(Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// The result so far; the verdict fills the rest.
struct CheckRun {
  Clock::time_point started;
  ConnectionConnectivityResult result;

  void push(std::string_view id, std::string_view title, std::string_view status, std::string detail) {
    result.checks.push_back({std::string(id), std::string(title), std::string(status), std::move(detail)});
  }
  ConnectionConnectivityResult finish(bool ok, std::string_view message, std::string recommendation,
                                      std::optional<std::string> model) {
    result.ok = ok;
    result.message = std::string(message);
    result.recommendation = std::move(recommendation);
    result.model = std::move(model);
    result.latency_ms = elapsed_ms(started);
    return std::move(result);
  }
};

// One answered request: the status and the body, read within the client's limit.
struct Answer {
  int status = 0;
  std::string body;
};

// The answer, or the finding of a request that could not be sent or whose answer could not be read.
std::variant<Answer, FailureAdvice> send(const HttpClient& client, HttpRequest request) {
  try {
    HttpResponse response = client.send(std::move(request));
    return Answer{response.status, std::move(response.body)};
  } catch (const AppError& e) {
    return describe_transport_failure(e);
  }
}

bool successful(int status) { return status >= 200 && status <= 299; }

// Each tool's own protocol: where the smallest request goes and its body.
struct ProtocolRequest {
  std::string url;
  SortedJson body;
};

ProtocolRequest responses_request(std::string_view endpoint, const std::string& model) {
  return {normalize_connection_endpoint(endpoint, "v1", "responses").serialize(true),
          {{"model", model}, {"input", kReplyPrompt}, {"max_output_tokens", 16}, {"stream", false}, {"store", false}}};
}

ProtocolRequest messages_request(std::string_view endpoint, const std::string& model) {
  return {normalize_connection_endpoint(endpoint, "v1", "messages").serialize(true),
          {{"model", model},
           {"max_tokens", 16},
           {"stream", false},
           {"messages", SortedJson::array({{{"role", "user"}, {"content", kReplyPrompt}}})}}};
}

ProtocolRequest generate_content_request(std::string_view endpoint, const std::string& model) {
  const std::string name = gemini_model_path_name(model);
  return {normalize_connection_endpoint(endpoint, "v1beta", fmt::format("models/{}:generateContent", name))
              .serialize(true),
          {{"contents", SortedJson::array({{{"role", "user"}, {"parts", SortedJson::array({{{"text", kReplyPrompt}}})}}})},
           {"generationConfig", {{"maxOutputTokens", 16}}}}};
}

// In the order of kAllProviders.
constexpr PerProvider<ProtocolRequest (*)(std::string_view, const std::string&)> kProtocolRequests = {
    responses_request, messages_request, generate_content_request};

// The request of the tool's own protocol, with a body whose members are in ascending key order.
HttpRequest minimal_request(Provider provider, std::string_view endpoint, const std::string& model) {
  ProtocolRequest protocol = kProtocolRequests[provider_index(provider)](endpoint, model);
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(protocol.url);
  request.body = protocol.body.dump();
  request.header("Content-Type", "application/json");
  return request;
}

// The check's own client: short timeouts, bodies bounded, and a redirect is the endpoint's answer,
// never followed.
HttpClient check_client(const ConnectivityContext& ctx) {
  HttpClientSettings settings = new_http_client_builder();
  settings.user_agent = std::string(identity::kProductName) + "/" + std::string(identity::kVersion);
  settings.connect_timeout = ctx.connect_timeout;
  settings.total_timeout = ctx.request_timeout;
  settings.follow_redirect = nullptr;
  settings.max_body_bytes = kConnectivityBodyMaxBytes;
  return HttpClient(std::move(settings));
}

// The tool's own protocol may want the key once more beside Authorization. A key that cannot be a
// header value makes sending fail; it is never written into a request.
void add_tool_key_header(HttpRequest& request, const ToolFacts& tool, std::string_view key) {
  if (!tool.api_key_header.empty()) request.header(std::string(tool.api_key_header), std::string(key));
}

// What the model list step leaves for the request step: the models, or why there are none usable.
struct ModelList {
  std::vector<ConnectionModelOption> models;
  std::optional<FailureAdvice> failure;
};

// The models of a successful answer, or the finding about the answer.
std::variant<std::vector<ConnectionModelOption>, FailureAdvice> read_model_list(const Answer& answer) {
  if (!successful(answer.status)) return describe_http_error(answer.status, answer.body, "模型目录");
  const std::optional<Json> parsed = try_parse_json(answer.body);
  if (!parsed) return FailureAdvice{"模型目录返回了无法识别的数据", "请确认服务地址支持当前 Provider 的模型目录。"};
  try {
    return parse_model_catalog(*parsed);
  } catch (const AppError& e) {
    return FailureAdvice{e.display(), "请检查 Group 的模型目录配置。"};
  }
}

// Asks for the model list and pushes the "models" check. A failing list does not stop the check: the
// real request still runs with the connection's own model.
ModelList list_models(CheckRun& run, const HttpClient& client, HttpRequest request,
                      const std::optional<std::string>& stored_model) {
  ModelList list;
  auto sent = send(client, std::move(request));
  if (auto* failure = std::get_if<FailureAdvice>(&sent)) {
    list.failure = std::move(*failure);
  } else {
    auto read = read_model_list(std::get<Answer>(sent));
    if (auto* finding = std::get_if<FailureAdvice>(&read)) {
      list.failure = std::move(*finding);
    } else {
      list.models = std::move(std::get<std::vector<ConnectionModelOption>>(read));
    }
  }
  if (list.failure) {
    run.push("models", "模型目录", "failed", list.failure->title);
    return list;
  }
  if (list.models.empty()) {
    run.push("models", "模型目录", "failed", "模型目录请求成功，但没有返回可用模型");
    list.failure = FailureAdvice{"模型目录为空", "请检查 Group 的模型白名单和可用账号。"};
    return list;
  }
  const bool listed = !stored_model || std::any_of(list.models.begin(), list.models.end(),
                                                   [&](const ConnectionModelOption& m) {
                                                     return m.id == trim_white_space(*stored_model);
                                                   });
  if (listed) {
    run.push("models", "模型目录", "ok", fmt::format("认证成功，共返回 {} 个模型", list.models.size()));
  } else {
    run.push("models", "模型目录", "warning",
             fmt::format("返回 {} 个模型，但当前默认模型“{}”不在列表中", list.models.size(), *stored_model));
  }
  run.result.model_count = list.models.size();
  return list;
}

// The connection's own model when it has one, else the first of the list.
std::optional<std::string> choose_test_model(const std::optional<std::string>& stored_model,
                                             const std::vector<ConnectionModelOption>& models) {
  if (stored_model && !trim_white_space(*stored_model).empty()) return std::string(trim_white_space(*stored_model));
  if (!models.empty()) return models.front().id;
  return std::nullopt;
}

// Sends the minimal request; none when it passed, else the finding. The content of a JSON answer is
// not examined.
std::optional<FailureAdvice> real_request_failure(const HttpClient& client, HttpRequest request) {
  auto sent = send(client, std::move(request));
  if (auto* failure = std::get_if<FailureAdvice>(&sent)) return std::move(*failure);
  const Answer& answer = std::get<Answer>(sent);
  if (!successful(answer.status)) return describe_http_error(answer.status, answer.body, "真实请求");
  if (trim_white_space(utf8_lossy(answer.body)).empty()) {
    return FailureAdvice{"真实请求返回成功状态，但响应内容为空", "请查看服务端上游日志，确认模型是否返回了内容。"};
  }
  if (!try_parse_json(answer.body)) return FailureAdvice{"真实请求返回了无法识别的数据", "请确认该 Group 使用兼容的模型协议。"};
  return std::nullopt;
}

}  // namespace

std::string gemini_model_path_name(std::string_view model) {
  std::string_view name = trim_white_space(model);
  if (name.starts_with("models/")) name.remove_prefix(7);
  bool usable = !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; usable && i < length;) {
    UChar32 c = 0;
    U8_NEXT(name.data(), i, length, c);
    usable = c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != '#' && c != '?' && c != '\\' && !u_isUWhiteSpace(c);
  }
  if (!usable) throw message_error("测试模型名称不能用于 Gemini 请求路径");
  return std::string(name);
}

ConnectionConnectivityResult check_connection_connectivity(const ConnectivityContext& ctx,
                                                           std::string_view connection_id) {
  const std::optional<ConnectionRecord> connection = load_connection(ctx.db, connection_id);
  if (!connection) throw message_error("连接不存在或已被删除");
  const SecretString secret = load_connection_secret(ctx.keychain, connection->id);
  const std::string_view key = secret.reveal();
  if (connection->kind != ConnectionKind::Zelk) throw message_error("只支持检测托管连接");
  // Which requests to send depends on the tool; a tool this version does not know has none.
  if (!connection->unknown_provider.empty()) {
    throw message_error(fmt::format("连接 Provider“{}”无法识别，不能检测", connection->unknown_provider));
  }

  CheckRun run;
  run.started = Clock::now();
  run.result.checked_at = rfc3339_utc_now();
  const Provider provider = connection->provider;
  const ToolFacts& tool = tool_facts(provider);

  HttpRequest list_request;
  try {
    list_request = model_list_request(provider, connection->api_endpoint, key);
  } catch (const AppError& e) {
    run.push("config", "配置完整性", "failed", e.display());
    return run.finish(false, "连接配置需要修正", "请刷新服务器配置；如果问题仍存在，请检查后台发布的 API 地址。", std::nullopt);
  }
  // The trim only decides whether there is a key; the headers carry it exactly as stored.
  if (trim_white_space(key).empty()) {
    run.push("config", "配置完整性", "failed", "本机钥匙串中的 API Key 为空");
    return run.finish(false, "连接凭证不可用", "请重新启用或重新创建该连接。", std::nullopt);
  }
  run.push("config", "配置完整性", "ok",
           fmt::format("{} · {}", without_trailing_slashes(connection->api_endpoint), tool.protocol_label));

  const HttpClient client = check_client(ctx);
  add_tool_key_header(list_request, tool, key);
  const ModelList list = list_models(run, client, std::move(list_request), connection->model);

  const std::optional<std::string> test_model = choose_test_model(connection->model, list.models);
  if (!test_model) {
    run.push("request", "真实请求", "warning", "没有可用于测试的模型，已跳过最小请求");
    return run.finish(false, "无法完成真实请求",
                      list.failure ? list.failure->advice : "请先为该 Group 配置至少一个可用模型。", std::nullopt);
  }

  const Clock::time_point request_started = Clock::now();
  HttpRequest request;
  try {
    request = minimal_request(provider, connection->api_endpoint, *test_model);
  } catch (const AppError& e) {
    run.push("request", "真实请求", "failed", e.display());
    return run.finish(false, "真实请求无法创建", "请重新选择模型后重试。", test_model);
  }
  request.header("Authorization", std::string("Bearer ").append(key));
  add_tool_key_header(request, tool, key);
  if (!tool.api_version_header.empty()) {
    request.header(std::string(tool.api_version_header), std::string(tool.api_version));
  }

  if (const std::optional<FailureAdvice> failure = real_request_failure(client, std::move(request))) {
    run.push("request", "真实请求", "failed", failure->title);
    return run.finish(false, "真实请求未通过", failure->advice, test_model);
  }
  run.push("request", "真实请求", "ok", fmt::format("最小请求成功 · {} ms", elapsed_ms(request_started)));
  if (list.failure) {
    return run.finish(true, "真实请求通过，模型目录暂不可用", "连接可以使用；模型选择暂时沿用已保存值，稍后可重新检测。",
                      test_model);
  }
  return run.finish(true, "深度体检通过", "该连接可以正常使用。", test_model);
}

}  // namespace orvane
