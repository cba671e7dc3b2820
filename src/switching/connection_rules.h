#pragma once
// The rules every managed connection follows: what a name, model id and reasoning effort may be,
// which tool may use which group platform, how a connection's API endpoint is derived from the
// service's public settings, how two API bases are compared, how a remote key's name is shown, and
// the orders in which connections and the service's enable-able keys are listed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_endpoint/group_endpoint.h"
#include "local_state/connection_record.h"
#include "local_state/connection_rows.h"
#include "local_state/provider.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

inline constexpr std::string_view kConnectionNameInvalid = "连接名称需为 1–64 个字符";
inline constexpr std::string_view kModelIdInvalid = "默认模型标识不正确，请重新选择";
inline constexpr std::string_view kReasoningEffortInvalid = "思考等级标识不正确，请重新选择";

// Trimmed; 1 to 64 characters (not bytes).
std::string validate_connection_name(std::string_view name);
// Blank is none; at most 128 of ASCII letters, digits and - . / : _.
std::optional<std::string> validate_model_id(const std::optional<std::string>& model);
// Only Codex keeps an effort (other tools drop it unchecked); at most 32 of ASCII letters, digits and - . _.
std::optional<std::string> validate_reasoning_effort(Provider provider, const std::optional<std::string>& effort);

bool same_api_base(std::string_view a, std::string_view b);

// The key's name without the application's own prefixes; "API Key {id}" when nothing is left.
std::string remote_key_display_name(const RemoteApiKey& key);

// The first group with that id whose status is "active".
std::optional<RemoteGroup> select_available_group(const std::vector<RemoteGroup>& groups, int64_t group_id);

// Recomputes a managed connection's endpoint; stores it in `record` and answers true when it changed.
// A row with a text this version does not know keeps its endpoint (false).
bool refresh_connection_endpoint(ConnectionRecord& record, std::string_view api_base_url, std::string_view server_url);

// Strict weak order of the dashboard's connection list: tool, official first, creation time text. Rows
// of a provider this version does not know come after the three tools, by their provider text.
// Use with a stable sort.
bool compare_connections(const ConnectionRecord& a, const ConnectionRecord& b);

// What the order of the service's enable-able keys looks at.
struct ServerCandidateOrder {
  Provider provider = Provider::Codex;
  std::string_view name;
  int64_t group_id = 0;
};
// Tool, then the names fully lower-cased, then group id. Use with a stable sort.
bool compare_server_candidates(const ServerCandidateOrder& a, const ServerCandidateOrder& b);

// Full Unicode lower-casing (not only ASCII) of UTF-8 text; malformed bytes are replaced first.
std::string unicode_lower(std::string_view text);

}  // namespace orvane
