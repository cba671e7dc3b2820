// The native command table as the page sees it: every command's argument record and result type.
// `commandArgumentKeys` lists the same argument keys at run time, in the native table's order, and
// `commandInputFields` the fields of the record a command takes as `input`, so a test can hold the two
// sides together (the native side refuses a key or field it does not know).
import type * as T from './types';
import { USAGE_ERROR_QUERY_FIELDS, USAGE_QUERY_FIELDS } from './usageQuery';

type None = Record<string, never>;

export interface CommandMap {
  auth_status: { args: None; result: T.AuthStatus };
  get_desktop_endpoint_status: { args: { forceRefresh: boolean }; result: T.DesktopEndpointStatus };
  get_desktop_update_policy: { args: None; result: T.DesktopUpdateStatus };
  login: { args: { email: string; password: string }; result: T.LoginResult };
  login_2fa: { args: { tempToken: string; code: string }; result: T.LoginResult };
  logout: { args: None; result: null };
  get_launch_on_startup: { args: None; result: boolean };
  set_launch_on_startup: { args: { enabled: boolean }; result: boolean };
  check_connection_connectivity: { args: { connectionId: string }; result: T.ConnectionConnectivityResult };
  get_connection_options: { args: { provider: T.Provider; groupId: number }; result: T.ConnectionOptionsCatalog };
  get_dashboard_snapshot: { args: None; result: T.DashboardSnapshot };
  list_announcements: { args: { unreadOnly: boolean }; result: T.UserAnnouncement[] };
  list_desktop_promotions: { args: None; result: T.DesktopPromotion[] };
  mark_announcement_read: { args: { announcementId: number }; result: null };
  get_payment_checkout_info: { args: None; result: T.CheckoutInfo };
  get_tray_quota_source: { args: None; result: string };
  set_tray_quota_source: { args: { source: string }; result: T.DashboardSnapshot };
  use_subscription_reset_card: { args: { subscriptionId: number }; result: T.DashboardSnapshot };
  hide_tray_popover: { args: None; result: null };
  open_tray_usage: { args: None; result: null };
  create_connection: { args: { input: T.CreateConnectionInput }; result: T.DashboardSnapshot };
  enable_server_connection: { args: { candidateId: string }; result: T.ActivationResult };
  update_connection: { args: { input: T.UpdateConnectionInput }; result: T.DashboardSnapshot };
  delete_connection: { args: { connectionId: string }; result: T.DashboardSnapshot };
  preview_connection_imports: { args: None; result: T.ImportPreview };
  import_connection_candidate: { args: { input: T.ImportConnectionInput }; result: T.DashboardSnapshot };
  get_config_directories: { args: None; result: T.ConfigDirectoryInfo[] };
  set_config_directory: { args: { input: T.SetConfigDirectoryInput }; result: T.DashboardSnapshot };
  export_diagnostics: { args: None; result: T.DiagnosticExportResult };
  release_channel_status: { args: None; result: T.ReleaseChannelStatus };
  restart_application: { args: None; result: null };
  query_usage_records: { args: { input: T.UsageQueryInput }; result: T.UsageRecordPage };
  query_usage_stats: { args: { input: T.UsageQueryInput }; result: T.UsageStatsTotals };
  query_usage_errors: { args: { input: T.UsageErrorQueryInput }; result: T.UsageErrorRecordPage };
  get_usage_error_detail: { args: { errorId: number }; result: T.UsageErrorFullDetail };
  activate_connection: { args: { connectionId: string }; result: T.ActivationResult };
  create_config_backup: { args: { provider: T.Provider }; result: T.BackupEntry };
  restore_backup: { args: { backupId: string }; result: T.RestoreResult };
  preview_codex_history_migration: { args: { targetProvider: string }; result: T.HistoryPreview };
  migrate_codex_history: {
    args: { targetProvider: string; snapshotToken: string; acknowledgeMigrationRisks: boolean };
    result: T.HistoryMigrationResult;
  };
  list_codex_history_backups: { args: None; result: T.HistoryBackup[] };
  restore_codex_history: { args: { backupId: string }; result: T.HistoryRestoreResult };
  scan_codex_storage: { args: None; result: T.StorageInventory };
  manage_codex_sessions: {
    args: { sessionIds: string[]; action: T.CodexSessionAction; acknowledgePermanentDelete: boolean };
    result: T.SessionActionResult;
  };
  clean_codex_cache: {
    args: { targetIds: string[]; acknowledgePermanentCleanup: boolean };
    result: T.CacheCleanupResult;
  };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

type KeysOf<K extends CommandName> = readonly (keyof CommandArgs<K>)[];

export const commandArgumentKeys: { readonly [K in CommandName]: KeysOf<K> } = {
  auth_status: [],
  get_desktop_endpoint_status: ['forceRefresh'],
  get_desktop_update_policy: [],
  login: ['email', 'password'],
  login_2fa: ['tempToken', 'code'],
  logout: [],
  get_launch_on_startup: [],
  set_launch_on_startup: ['enabled'],
  check_connection_connectivity: ['connectionId'],
  get_connection_options: ['provider', 'groupId'],
  get_dashboard_snapshot: [],
  list_announcements: ['unreadOnly'],
  list_desktop_promotions: [],
  mark_announcement_read: ['announcementId'],
  get_payment_checkout_info: [],
  get_tray_quota_source: [],
  set_tray_quota_source: ['source'],
  use_subscription_reset_card: ['subscriptionId'],
  hide_tray_popover: [],
  open_tray_usage: [],
  create_connection: ['input'],
  enable_server_connection: ['candidateId'],
  update_connection: ['input'],
  delete_connection: ['connectionId'],
  preview_connection_imports: [],
  import_connection_candidate: ['input'],
  get_config_directories: [],
  set_config_directory: ['input'],
  export_diagnostics: [],
  release_channel_status: [],
  restart_application: [],
  query_usage_records: ['input'],
  query_usage_stats: ['input'],
  query_usage_errors: ['input'],
  get_usage_error_detail: ['errorId'],
  activate_connection: ['connectionId'],
  create_config_backup: ['provider'],
  restore_backup: ['backupId'],
  preview_codex_history_migration: ['targetProvider'],
  migrate_codex_history: ['targetProvider', 'snapshotToken', 'acknowledgeMigrationRisks'],
  list_codex_history_backups: [],
  restore_codex_history: ['backupId'],
  scan_codex_storage: [],
  manage_codex_sessions: ['sessionIds', 'action', 'acknowledgePermanentDelete'],
  clean_codex_cache: ['targetIds', 'acknowledgePermanentCleanup'],
};

/** A record's fields, in the order given; the compiler holds them to the record, each field once. */
function fieldsOf<R>(fields: { [K in keyof Required<R>]: true }): readonly (keyof R)[] {
  return Object.keys(fields) as (keyof R)[];
}

/** The fields of the record each command takes as its argument `input`, in the native reader's order. */
export const commandInputFields: { readonly [K in CommandName]?: readonly string[] } = {
  create_connection: fieldsOf<T.CreateConnectionInput>({ name: true, provider: true, groupId: true, model: true, reasoningEffort: true }),
  update_connection: fieldsOf<T.UpdateConnectionInput>({ id: true, name: true, groupId: true, model: true, reasoningEffort: true }),
  import_connection_candidate: fieldsOf<T.ImportConnectionInput>({ candidateId: true, groupId: true, name: true }),
  set_config_directory: fieldsOf<T.SetConfigDirectoryInput>({ provider: true, path: true }),
  query_usage_records: USAGE_QUERY_FIELDS,
  query_usage_stats: USAGE_QUERY_FIELDS,
  query_usage_errors: USAGE_ERROR_QUERY_FIELDS,
};
