#include "codex_storage/session_management.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "codex_history/operation_lock.h"
#include "codex_storage/session_files.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManageAction = "管理会话";

bool eligible(CodexSessionAction action, const CodexStoredSession& session) {
  switch (action) {
    case CodexSessionAction::Archive: return !session.archived;
    case CodexSessionAction::Unarchive: return session.archived;
    case CodexSessionAction::Delete: return true;
  }
  return false;
}

const char* not_eligible_message(CodexSessionAction action) {
  switch (action) {
    case CodexSessionAction::Archive: return "会话不存在或已经归档，请重新扫描";
    case CodexSessionAction::Unarchive: return "会话不存在或当前未归档，请重新扫描";
    case CodexSessionAction::Delete: return "会话不存在，请重新扫描";
  }
  return "会话不存在，请重新扫描";
}

}  // namespace

std::vector<std::string> checked_session_ids(const std::vector<std::string>& ids) {
  if (ids.empty()) throw message_error("请至少选择一个会话");
  if (ids.size() > kMaxSessionsPerCall) throw message_error(fmt::format("单次最多管理 {} 个会话", kMaxSessionsPerCall));
  std::vector<std::string> out;
  for (const auto& raw : ids) {
    const auto id = parse_uuid(trim_white_space(raw));
    if (!id) throw message_error("会话 ID 无效");
    if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(*id);
  }
  return out;
}

CodexSessionActionResult manage_codex_sessions(const fs::path& codex_home, const SessionActionRequest& request,
                                               const CodexStorageContext& context) {
  const std::vector<std::string> ids = checked_session_ids(request.session_ids);
  if (request.action == CodexSessionAction::Delete && !request.acknowledge_permanent_delete) {
    throw message_error("永久删除会话前必须明确确认；删除后无法从归档恢复");
  }
  codex_running_error(context.codex_running, kManageAction);
  OperationLock lock = acquire_storage_lock(codex_home);
  // Only the sessions and the program matter here; the sizes, the cache targets and the running state
  // of a full scan would only keep the lock longer.
  std::vector<std::string> warnings;
  const StoredSessions stored = list_stored_sessions(codex_home, warnings);
  const CodexCliProbe probe = find_codex_cli(context.cli_candidates, context.probe_time_limit);
  std::set<std::string> eligible_ids;
  for (const auto& session : stored.sessions) {
    if (eligible(request.action, session)) eligible_ids.insert(session.id);
  }
  if (!probe.cli && probe.unanswered) {
    throw message_error(fmt::format("Codex CLI（{}）在 {} 秒内没有回应，无法安全调用官方会话管理命令",
                                    utf8_lossy(*probe.unanswered), time_limit_seconds(context.probe_time_limit)));
  }
  if (!probe.cli) throw message_error("未找到 Codex CLI，无法安全调用官方会话管理命令");
  const CodexCli& cli = *probe.cli;
  codex_running_error(context.codex_running, kManageAction);

  CodexSessionActionResult result;
  result.action = request.action;
  // A program that hung on one session would most likely hang on the next as well: after the first
  // time-out the rest are not started, so one call never keeps the lock for more than one time limit
  // on top of the sessions that went through.
  std::optional<std::string> stopped_by;
  for (const auto& id : ids) {
    if (!eligible_ids.contains(id)) {
      result.failures.push_back({id, not_eligible_message(request.action)});
      continue;
    }
    if (stopped_by) {
      result.failures.push_back({id, fmt::format("未处理：Codex CLI 处理会话 {} 时超过 {} 秒仍未完成，已停止处理其余会话",
                                                 *stopped_by, time_limit_seconds(context.action_time_limit))});
      continue;
    }
    SessionActionOutcome outcome = run_codex_session_action(cli, codex_home, request.action, id, context.action_time_limit);
    if (outcome.timed_out) stopped_by = id;
    if (outcome.failure) {
      result.failures.push_back({id, std::move(*outcome.failure)});
    } else {
      result.succeeded_session_ids.push_back(id);
    }
  }
  release_operation_lock(lock);
  return result;
}

}  // namespace orvane
