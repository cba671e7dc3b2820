#include "switching/activation.h"

#include <exception>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/file_error.h"
#include "base/time_text.h"
#include "configuration/relative_display_path.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/official_connections.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/adapter_records.h"
#include "switching/baseline_decoding.h"
#include "switching/connection_rules.h"
#include "switching/tool_state.h"
#include "switching/verified_write.h"

namespace orvane {

namespace {

struct StepNames {
  std::string_view write;
  std::string_view commit;
};
constexpr StepNames kOfficialSteps{"写入或复核官方配置", "提交官方目标"};
constexpr StepNames kManagedSteps{"写入或复核目标配置", "提交当前目标"};

// Only a managed connection whose every text this version knows is switched to. A state, provider or
// key ownership written by a newer version or by hand may mean the connection must not be used (or not
// by this tool); it is never made "active" on a guess, and neither its key nor its row is touched.
void refuse_unless_switchable(const ConnectionRecord& connection) {
  if (connection.kind != ConnectionKind::Zelk) throw message_error("只能启用托管连接");
  if (!row_is_understood(connection)) {
    throw message_error(fmt::format("{}，已阻止切换", unknown_text_description(connection)));
  }
}

// Before anything local: the stored connection's remote key must still exist, be usable and sit in
// the same group; then the keychain copy and the endpoint follow the service.
void check_remote_key(const SwitchingContext& ctx, ConnectionRecord connection) {
  if (!connection.remote_api_key_id) throw message_error("连接缺少远端 API Key 标识，已阻止切换");
  if (!connection.group_id) throw message_error("连接缺少远端 Group 标识，已阻止切换");
  const std::optional<RemoteApiKey> key = ctx.remote->fetch_remote_api_key(*connection.remote_api_key_id);
  if (!key) throw message_error("远端 API Key 已被删除，请修复连接后再切换");
  if (key->status != "active") throw message_error(fmt::format("远端 API Key 状态为 {}，已阻止切换", key->status));
  if (key->group_id != connection.group_id) {
    throw message_error("远端 API Key 的 Group 已在网页中变更，请确认后更新本机连接");
  }
  if (key->group && key->group->status != "active") throw message_error("远端 API Key 所属 Group 已停用，已阻止切换");

  // Every question to the service is asked before the keychain copy or the row changes, so a failing
  // answer leaves everything local as it was.
  const std::string server_url = ctx.remote->require_session_server_url();
  const std::optional<std::string> api_base = ctx.remote->fetch_public_settings();

  Keychain& keychain = *ctx.backups.keychain;
  std::optional<SecretString> stored;
  try {
    stored = load_connection_secret(keychain, connection.id);
  } catch (const AppError&) {  // unreadable or missing: replaced below
  }
  if (stored != key->key) save_connection_secret(keychain, connection.id, key->key.reveal());

  if (refresh_connection_endpoint(connection, api_base.value_or(""), server_url)) {
    update_connection_row(*ctx.backups.db, connection);
  }
}

ActivationResult already_live(std::string id, std::string name, Provider provider, std::string_view hint) {
  return ActivationResult{std::move(id), std::move(name), provider, std::nullopt, {}, std::string(hint)};
}

// The official baseline's files, decoded from its backup.
Baseline read_baseline(const SwitchingContext& ctx, const BackupEntry& entry, Provider provider) {
  if (!backup_is_understood(entry) || entry.provider != provider) throw message_error("官方配置基线的 Provider 不匹配");
  return decode_baseline_file(read_backup_manifest(ctx.backups, entry).files);
}

// What the switch does with the official baseline. The pre-switch backup it may become does not exist
// yet when the switch is planned.
enum class BaselineAfterSwitch {
  Keep,
  StorePreSwitchBackup,  // the files being replaced are the tool's own configuration
  Clear,
};

struct SwitchPlan {
  std::string connection_id;
  std::string connection_name;
  PreparedConfig prepared;
  StepNames steps;
  BaselineAfterSwitch baseline = BaselineAfterSwitch::Keep;
};

BaselineChange baseline_change(BaselineAfterSwitch plan, const BackupEntry& pre_switch_backup) {
  switch (plan) {
    case BaselineAfterSwitch::StorePreSwitchBackup:
      return StoreBaseline{pre_switch_backup.id};
    case BaselineAfterSwitch::Clear:
      return ClearBaseline{};
    case BaselineAfterSwitch::Keep:
      break;
  }
  return KeepBaseline{};
}

// A record of a change that ended here without its commit; a database that cannot drop it now leaves
// it to the next start, which finds the files as they were and only drops it.
void forget_pending_change(const BackupContext& ctx, Provider provider) {
  try {
    clear_pending_change(*ctx.db, provider);
  } catch (const AppError&) {
  }
}

// Anything but an AppError after the first write (a failed allocation, a filesystem error) still has
// to lead to the restore. Its own text is left out: it may quote a path or a piece of a file.
AppError unexpected_failure() { return message_error(kUnexpectedFailureText); }

// A file failure shows its file as the switch shows every path, "~/…" under the home folder.
AppError shown_for_user(const AppError& error, const std::filesystem::path& home_dir) {
  if (const auto* file = dynamic_cast<const FileError*>(&error)) {
    return file->shown_as(display_config_path(file->path(), home_dir));
  }
  return error;
}

// Restores and verifies the pre-switch backup, and words the failure of `step` with the outcome.
AppError switch_failure_message(const BackupContext& ctx, const HeldSwitchLock& tool, std::string_view step,
                                const AppError& failure, const BackupEntry& pre_switch_backup) {
  const AppError error = shown_for_user(failure, ctx.home_dir);
  std::optional<std::string> restore_failure;
  try {
    restore_config_snapshot(ctx, tool, pre_switch_backup);
    // Undone and verified: nothing is left for the next start. After a failed restore the record
    // stays, so the next start tries again.
    forget_pending_change(ctx, pre_switch_backup.provider);
  } catch (const AppError& restore_error) {
    restore_failure = shown_for_user(restore_error, ctx.home_dir).display();
  } catch (const std::exception&) {
    restore_failure = unexpected_failure().display();
  }
  if (restore_failure) {
    return message_error(
        fmt::format("切换失败（{}）：{}；自动恢复未完整成功：{}", step, error.display(), *restore_failure));
  }
  return message_error(fmt::format("切换失败（{}）：{}；已恢复并复核切换前配置", step, error.display()));
}

// Pre-switch backup, write and verify, commit; a failure after the backup restores it. `adapter` is the
// locked tool's.
ActivationResult backup_write_commit(const SwitchingContext& ctx, const HeldSwitchLock& tool,
                                     const ProviderAdapter& adapter, const ToolState& state, SwitchPlan plan) {
  const Provider provider = tool.provider();
  // A target that is a link to nowhere cannot be written through; refused before anything happens.
  for (const PreparedFile& file : plan.prepared.files) resolve_write_target(file.path);
  const BackupLabel label = backup_label_for(state);
  // Recorded with the backup's row, before the first file is replaced: a process that dies before the
  // commit below leaves the next start what it needs to put the files back.
  PlannedChange change{PendingChangeKind::Switch, plan.connection_id, {}};
  for (const PreparedFile& file : plan.prepared.files) {
    change.after.emplace_back(file.path, pending_fingerprint(file.contents));
  }
  const BackupEntry backup = create_config_backup_file(ctx.backups, tool, label.connection_id,
                                                       label.connection_name, std::nullopt, &change);

  std::vector<std::string> changed;
  try {
    changed = write_and_verify_configs(tool, adapter, plan.prepared, ctx.backups.home_dir, *ctx.backups.ops);
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::ConcurrentModification) {
      forget_pending_change(ctx.backups, provider);  // nothing was written
      throw;
    }
    throw switch_failure_message(ctx.backups, tool, plan.steps.write, e, backup);
  } catch (const std::exception&) {
    throw switch_failure_message(ctx.backups, tool, plan.steps.write, unexpected_failure(), backup);
  }
  if (plan.prepared.files.empty()) {
    // Nothing to write (Claude Code's official render without a settings file): the files concerned.
    for (const auto& path : adapter.managed_paths()) {
      changed.push_back(relative_display_path(path, ctx.backups.home_dir));
    }
  }

  const std::string now = rfc3339_utc_now();
  try {
    commit_activation(*ctx.backups.db, ActivationCommit{.provider = provider,
                                                        .value = plan.connection_id,
                                                        .time = now,
                                                        .baseline = baseline_change(plan.baseline, backup)});
  } catch (const AppError& e) {
    throw switch_failure_message(ctx.backups, tool, plan.steps.commit, e, backup);
  } catch (const std::exception&) {
    throw switch_failure_message(ctx.backups, tool, plan.steps.commit, unexpected_failure(), backup);
  }
  return ActivationResult{plan.connection_id, plan.connection_name, provider, backup.id, std::move(changed),
                          std::string(restart_hint(provider)), now};
}

// Copies the live model (and Codex reasoning effort) of the live managed connection into its record.
// Does nothing unless the live mode is `zelk`. `adapter` is the one that inspected the live files; it
// reads the settings when the connection belongs to its tool.
void backfill_live_settings(const SwitchingContext& ctx, const ProviderAdapter& adapter,
                            const ProviderRuntimeStatus& live) {
  if (live.mode != ProviderRuntimeMode::Zelk) return;
  if (!live.active_connection_id) throw message_error("当前托管 Live 配置缺少 Connection 标识");
  std::optional<ConnectionRecord> connection = load_connection(*ctx.backups.db, *live.active_connection_id);
  if (!connection) throw message_error("当前托管连接已不存在，已停止切换");
  if (connection->kind != ConnectionKind::Zelk) throw message_error("只能回填托管连接");
  // A row with a text this version does not know keeps what it holds; the switch away goes on.
  if (!row_is_understood(*connection)) return;
  // The inspecting adapter has just parsed these files; another tool's connection gets its own adapter.
  const LiveSettings settings = connection->provider == adapter.provider()
                                    ? adapter.read_live_settings()
                                    : ctx.tools.make_adapter(connection->provider)->read_live_settings();
  if (settings.model == connection->model && settings.reasoning_effort == connection->reasoning_effort) return;
  connection->model = settings.model;
  connection->reasoning_effort = settings.reasoning_effort;
  update_connection_row(*ctx.backups.db, *connection);
}

ActivationResult switch_to_official(const SwitchingContext& ctx, const HeldSwitchLock& tool) {
  const Provider provider = tool.provider();
  const auto adapter = ctx.tools.make_adapter(provider);
  const ToolState state = evaluate_tool_state(*ctx.backups.db, *adapter);
  const std::string id = official_connection_id(provider);
  const std::string name(official_connection_name(provider));
  if (state.live.mode == ProviderRuntimeMode::Official && !state.live.normalization_required) {
    return already_live(id, name, provider, kAlreadyOfficial);
  }

  // The baseline counts only while the live configuration is a managed one: otherwise what it holds
  // was replaced by something that is no official configuration either.
  std::optional<BackupEntry> baseline_entry;
  if (state.live.mode == ProviderRuntimeMode::Zelk) {
    if (auto baseline_id = official_baseline_backup(*ctx.backups.db, provider)) {
      baseline_entry = get_backup_row(*ctx.backups.db, *baseline_id);
      if (!baseline_entry) {
        throw message_error("官方配置基线已丢失，已停止切换；请先从配置备份页确认可用还原点");
      }
    }
  }
  if (!baseline_entry && !adapter->detect_official_login()) {
    throw message_error(
        fmt::format("未检测到 {} 的官方登录或可恢复基线，请先在官方客户端完成登录", official_connection_name(provider)));
  }
  backfill_live_settings(ctx, *adapter, state.live);

  std::optional<Baseline> baseline;
  if (baseline_entry) baseline = read_baseline(ctx, *baseline_entry, provider);
  PreparedConfig prepared = adapter->render_official_config(baseline);
  adapter->validate_prepared_config(prepared);

  return backup_write_commit(ctx, tool, *adapter, state,
                             SwitchPlan{id, name, std::move(prepared), kOfficialSteps, BaselineAfterSwitch::Clear});
}

ActivationResult switch_to_managed(const SwitchingContext& ctx, const HeldSwitchLock& tool,
                                   std::string_view connection_id) {
  const std::optional<ConnectionRecord> connection = load_connection(*ctx.backups.db, connection_id);
  if (!connection) throw message_error(kConnectionMissing);
  refuse_unless_switchable(*connection);
  if (connection->provider != tool.provider()) throw message_error(kActivationTargetMismatch);
  const Provider provider = connection->provider;
  SecretString api_key = load_connection_secret(*ctx.backups.keychain, connection->id);

  const auto adapter = ctx.tools.make_adapter(provider);
  const ToolState state = evaluate_tool_state(*ctx.backups.db, *adapter);
  if (state.live.mode == ProviderRuntimeMode::Zelk && state.live.active_connection_id == connection->id &&
      !state.live.normalization_required) {
    return already_live(connection->id, connection->name, provider, kAlreadyManaged);
  }
  backfill_live_settings(ctx, *adapter, state.live);

  PreparedConfig prepared = adapter->render_managed_config(adapter_connection(*connection), api_key.reveal());
  api_key = SecretString();  // wiped now: the key lives on only in the prepared files
  adapter->validate_prepared_config(prepared);

  SwitchPlan plan{connection->id, connection->name, std::move(prepared), kManagedSteps};
  switch (state.live.mode) {
    case ProviderRuntimeMode::Official:
      plan.baseline = BaselineAfterSwitch::StorePreSwitchBackup;
      break;
    case ProviderRuntimeMode::Zelk:
      break;  // the baseline stays whatever it was
    default:
      plan.baseline = BaselineAfterSwitch::Clear;  // what is replaced is no official configuration
      break;
  }
  return backup_write_commit(ctx, tool, *adapter, state, std::move(plan));
}

ActivationResult activate(const SwitchingContext& ctx, std::string_view connection_id) {
  ctx.remote->resolve_service_endpoint();
  if (auto stored = load_connection(*ctx.backups.db, connection_id)) {
    refuse_unless_switchable(*stored);
    check_remote_key(ctx, std::move(*stored));
  }

  const std::optional<Provider> official = parse_official_connection_id(connection_id);
  Provider provider;
  if (official) {
    provider = *official;
  } else {
    const std::optional<ConnectionRecord> target = load_connection(*ctx.backups.db, connection_id);
    if (!target) throw message_error(kConnectionMissing);
    provider = target->provider;
  }

  const HeldSwitchLock tool = ctx.tools.switch_lock(provider).hold();
  return official ? switch_to_official(ctx, tool) : switch_to_managed(ctx, tool, connection_id);
}

// The tool's live state once its switch is done. The switch stands whatever this reading meets: a
// database or probe that fails now only leaves the state out.
std::optional<ProviderRuntimeStatus> live_status_after_switch(const SwitchingContext& ctx, Provider provider) {
  try {
    return evaluate_tool_state(*ctx.backups.db, *ctx.tools.make_adapter(provider)).live;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ActivationResult activate_connection_inner(const SwitchingContext& ctx, std::string_view connection_id) {
  ActivationResult result;
  // A file failure before the backup (a folder where the tool's file should be) names the file as the
  // rest of the switch shows paths.
  try {
    result = activate(ctx, connection_id);
  } catch (const FileError& e) {
    throw e.shown_as(display_config_path(e.path(), ctx.backups.home_dir));
  }
  result.provider_status = live_status_after_switch(ctx, result.provider);
  return result;
}

}  // namespace orvane
