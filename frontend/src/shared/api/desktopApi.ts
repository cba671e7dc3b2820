// `desktopApi`: the page's only way to reach the native side. One method per command (named as the
// views think of it), the URL opener, and the five native events.
import type { CommandArgs, CommandName, CommandResult } from './commands';
import { bridgeTransport, type ColorSchemeChoice, type Transport, type Unlisten } from './transport';
import type * as T from './types';

const OPENABLE_URL = /^(https?:|mailto:|tel:)/i;

export const NATIVE_EVENTS = {
  onRefreshRequested: 'zelk://refresh',
  onTrayOpened: 'zelk://tray-opened',
  onOpenUsage: 'zelk://open-usage',
  onOperationError: 'zelk://operation-error',
  onCodexSwitched: 'zelk://codex-switched',
} as const;

export function createDesktopApi(transport: Transport) {
  const call = <K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> =>
    transport.invoke(name, args as Record<string, unknown>) as Promise<CommandResult<K>>;
  const none = {} as Record<string, never>;
  const on =
    <P = unknown>(event: string) =>
    (handler: (payload: P) => void): Unlisten =>
      transport.listen(event, handler as (payload: unknown) => void);

  return {
    windowLabel: () => transport.label() || 'main',

    authStatus: () => call('auth_status', none),
    endpointStatus: (forceRefresh = false) => call('get_desktop_endpoint_status', { forceRefresh }),
    updatePolicy: () => call('get_desktop_update_policy', none),
    login: (email: string, password: string) => call('login', { email, password }),
    login2fa: (tempToken: string, code: string) => call('login_2fa', { tempToken, code }),
    logout: () => call('logout', none),
    launchOnStartup: () => call('get_launch_on_startup', none),
    setLaunchOnStartup: (enabled: boolean) => call('set_launch_on_startup', { enabled }),
    snapshot: () => call('get_dashboard_snapshot', none),
    connectionOptions: (provider: T.Provider, groupId: number) =>
      call('get_connection_options', { provider, groupId }),
    announcements: (unreadOnly = false) => call('list_announcements', { unreadOnly }),
    promotions: () => call('list_desktop_promotions', none),
    markAnnouncementRead: (announcementId: number) => call('mark_announcement_read', { announcementId }),
    paymentCheckoutInfo: () => call('get_payment_checkout_info', none),
    trayQuotaSource: () => call('get_tray_quota_source', none),
    setTrayQuotaSource: (source: string) => call('set_tray_quota_source', { source }),
    useSubscriptionResetCard: (subscriptionId: number) => call('use_subscription_reset_card', { subscriptionId }),
    hideTrayPopover: () => call('hide_tray_popover', none),
    openTrayUsage: () => call('open_tray_usage', none),
    createConnection: (input: T.CreateConnectionInput) => call('create_connection', { input }),
    enableServerConnection: (candidateId: string) => call('enable_server_connection', { candidateId }),
    updateConnection: (input: T.UpdateConnectionInput) => call('update_connection', { input }),
    checkConnectionConnectivity: (connectionId: string) => call('check_connection_connectivity', { connectionId }),
    deleteConnection: (connectionId: string) => call('delete_connection', { connectionId }),
    previewConnectionImports: () => call('preview_connection_imports', none),
    importConnectionCandidate: (input: T.ImportConnectionInput) => call('import_connection_candidate', { input }),
    configDirectories: () => call('get_config_directories', none),
    setConfigDirectory: (provider: T.Provider, path: string | null) =>
      call('set_config_directory', { input: { provider, path } }),
    exportDiagnostics: () => call('export_diagnostics', none),
    releaseChannelStatus: () => call('release_channel_status', none),
    restartApplication: () => call('restart_application', none),
    usageRecords: (input: T.UsageQueryInput) => call('query_usage_records', { input }),
    usageStats: (input: T.UsageQueryInput) => call('query_usage_stats', { input }),
    usageErrors: (input: T.UsageErrorQueryInput) => call('query_usage_errors', { input }),
    usageErrorDetail: (errorId: number) => call('get_usage_error_detail', { errorId }),
    activateConnection: (connectionId: string) => call('activate_connection', { connectionId }),
    restoreBackup: (backupId: string) => call('restore_backup', { backupId }),
    createConfigBackup: (provider: T.Provider) => call('create_config_backup', { provider }),
    previewCodexHistory: (targetProvider: string) => call('preview_codex_history_migration', { targetProvider }),
    migrateCodexHistory: (targetProvider: string, snapshotToken: string, acknowledgeMigrationRisks: boolean) =>
      call('migrate_codex_history', { targetProvider, snapshotToken, acknowledgeMigrationRisks }),
    listCodexHistoryBackups: () => call('list_codex_history_backups', none),
    restoreCodexHistory: (backupId: string) => call('restore_codex_history', { backupId }),
    scanCodexStorage: () => call('scan_codex_storage', none),
    manageCodexSessions: (sessionIds: string[], action: T.CodexSessionAction, acknowledgePermanentDelete: boolean) =>
      call('manage_codex_sessions', { sessionIds, action, acknowledgePermanentDelete }),
    cleanCodexCache: (targetIds: string[], acknowledgePermanentCleanup: boolean) =>
      call('clean_codex_cache', { targetIds, acknowledgePermanentCleanup }),

    /**
     * Opens a web or mail link in the user's own handler; anything else is refused here already.
     * Rejects when the shell could not start a browser.
     */
    openExternal: async (url: string): Promise<void> => {
      if (!OPENABLE_URL.test(url)) throw new Error('无法打开链接');
      await transport.openUrl(url);
    },

    /** The display mode the page chose, for the native parts of the page (drop-down lists). */
    setNativeColorScheme: (choice: ColorSchemeChoice): void => transport.setColorScheme(choice),
    firstScreenShown: (screen: string): void => transport.firstScreenShown(screen),

    onRefreshRequested: on<void>(NATIVE_EVENTS.onRefreshRequested),
    onTrayOpened: on<void>(NATIVE_EVENTS.onTrayOpened),
    onOpenUsage: on<void>(NATIVE_EVENTS.onOpenUsage),
    onOperationError: on<string>(NATIVE_EVENTS.onOperationError),
    onCodexSwitched: on<unknown>(NATIVE_EVENTS.onCodexSwitched),
  };
}

export type DesktopApi = ReturnType<typeof createDesktopApi>;

/** The page's API over the shell's bridge. */
export const desktopApi: DesktopApi = createDesktopApi(bridgeTransport);
