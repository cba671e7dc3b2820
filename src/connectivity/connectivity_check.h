#pragma once
// A deep health check of one managed connection that touches no tool's files: the stored endpoint and
// key are usable, the endpoint's model list answers to the key, and one minimal real request in the
// tool's own protocol succeeds. Every finding about the endpoint, the key or the service is part of
// the result; nothing is stored.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class Database;
class Keychain;

struct ConnectivityCheckStep {
  std::string id;      // "config", "models", "request"
  std::string title;   // "配置完整性", "模型目录", "真实请求"
  std::string status;  // "ok", "warning", "failed"
  std::string detail;

  bool operator==(const ConnectivityCheckStep&) const = default;
};

struct ConnectionConnectivityResult {
  bool ok = false;
  uint64_t latency_ms = 0;
  size_t model_count = 0;
  std::optional<std::string> model;
  std::string checked_at;
  std::string message;
  std::string recommendation;
  std::vector<ConnectivityCheckStep> checks;
};

// A body larger than this (512 KiB), declared or received, is not read.
inline constexpr size_t kConnectivityBodyMaxBytes = 512 * 1024;

struct ConnectivityContext {
  Database& db;
  Keychain& keychain;
  std::chrono::milliseconds connect_timeout{5'000};
  // Per request: sending, waiting and reading the body.
  std::chrono::milliseconds request_timeout{20'000};
};

// Fails only when the connection cannot be read ("连接不存在或已被删除" when there is none), its key
// cannot be read from the keychain, it is not a managed connection ("只支持检测托管连接"), or no HTTP
// client can be built.
ConnectionConnectivityResult check_connection_connectivity(const ConnectivityContext& ctx,
                                                           std::string_view connection_id);

// The test model's name as a Gemini request path segment: trimmed, one leading "models/" removed; no
// "/", "..", control characters, "#", "?", "\" or white space. Throws "测试模型名称不能用于 Gemini 请求路径".
std::string gemini_model_path_name(std::string_view model);

}  // namespace orvane
