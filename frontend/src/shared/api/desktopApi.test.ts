// Every method of the page API against the command and arguments it must send.
import { createDesktopApi, type DesktopApi } from './desktopApi';
import type { Transport } from './transport';

function recorder() {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const listened: string[] = [];
  const opened: string[] = [];
  const schemes: string[] = [];
  const transport: Transport = {
    label: () => '',
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return null;
    },
    listen: (event) => {
      listened.push(event);
      return () => {};
    },
    openUrl: async (url) => {
      opened.push(url);
      if (url.includes('nobrowser')) throw '无法打开浏览器';
    },
    setColorScheme: (choice) => {
      schemes.push(choice);
    },
    firstScreenShown: () => {},
  };
  return { api: createDesktopApi(transport), calls, listened, opened, schemes };
}

const usage = { page: 1, pageSize: 20 } as never;
const record = { name: 'n' } as never;

const METHODS: [keyof DesktopApi, unknown[], string, Record<string, unknown>][] = [
  ['authStatus', [], 'auth_status', {}],
  ['endpointStatus', [], 'get_desktop_endpoint_status', { forceRefresh: false }],
  ['endpointStatus', [true], 'get_desktop_endpoint_status', { forceRefresh: true }],
  ['updatePolicy', [], 'get_desktop_update_policy', {}],
  ['login', ['a@b.c', 'pw'], 'login', { email: 'a@b.c', password: 'pw' }],
  ['login2fa', ['t', '123456'], 'login_2fa', { tempToken: 't', code: '123456' }],
  ['logout', [], 'logout', {}],
  ['launchOnStartup', [], 'get_launch_on_startup', {}],
  ['setLaunchOnStartup', [true], 'set_launch_on_startup', { enabled: true }],
  ['snapshot', [], 'get_dashboard_snapshot', {}],
  ['connectionOptions', ['codex', 7], 'get_connection_options', { provider: 'codex', groupId: 7 }],
  ['announcements', [], 'list_announcements', { unreadOnly: false }],
  ['announcements', [true], 'list_announcements', { unreadOnly: true }],
  ['promotions', [], 'list_desktop_promotions', {}],
  ['markAnnouncementRead', [3], 'mark_announcement_read', { announcementId: 3 }],
  ['paymentCheckoutInfo', [], 'get_payment_checkout_info', {}],
  ['trayQuotaSource', [], 'get_tray_quota_source', {}],
  ['setTrayQuotaSource', ['claude'], 'set_tray_quota_source', { source: 'claude' }],
  ['useSubscriptionResetCard', [9], 'use_subscription_reset_card', { subscriptionId: 9 }],
  ['hideTrayPopover', [], 'hide_tray_popover', {}],
  ['openTrayUsage', [], 'open_tray_usage', {}],
  ['createConnection', [record], 'create_connection', { input: record }],
  ['enableServerConnection', ['server:1:codex'], 'enable_server_connection', { candidateId: 'server:1:codex' }],
  ['updateConnection', [record], 'update_connection', { input: record }],
  ['checkConnectionConnectivity', ['c1'], 'check_connection_connectivity', { connectionId: 'c1' }],
  ['deleteConnection', ['c1'], 'delete_connection', { connectionId: 'c1' }],
  ['previewConnectionImports', [], 'preview_connection_imports', {}],
  ['importConnectionCandidate', [record], 'import_connection_candidate', { input: record }],
  ['configDirectories', [], 'get_config_directories', {}],
  ['setConfigDirectory', ['gemini', '/x'], 'set_config_directory', { input: { provider: 'gemini', path: '/x' } }],
  ['setConfigDirectory', ['codex', null], 'set_config_directory', { input: { provider: 'codex', path: null } }],
  ['exportDiagnostics', [], 'export_diagnostics', {}],
  ['releaseChannelStatus', [], 'release_channel_status', {}],
  ['restartApplication', [], 'restart_application', {}],
  ['usageRecords', [usage], 'query_usage_records', { input: usage }],
  ['usageStats', [usage], 'query_usage_stats', { input: usage }],
  ['usageErrors', [usage], 'query_usage_errors', { input: usage }],
  ['usageErrorDetail', [5], 'get_usage_error_detail', { errorId: 5 }],
  ['activateConnection', ['official:codex'], 'activate_connection', { connectionId: 'official:codex' }],
  ['restoreBackup', ['b1'], 'restore_backup', { backupId: 'b1' }],
  ['createConfigBackup', ['claude'], 'create_config_backup', { provider: 'claude' }],
  ['previewCodexHistory', ['custom'], 'preview_codex_history_migration', { targetProvider: 'custom' }],
  ['migrateCodexHistory', ['custom', 'tok', true], 'migrate_codex_history',
    { targetProvider: 'custom', snapshotToken: 'tok', acknowledgeMigrationRisks: true }],
  ['listCodexHistoryBackups', [], 'list_codex_history_backups', {}],
  ['restoreCodexHistory', ['h1'], 'restore_codex_history', { backupId: 'h1' }],
  ['scanCodexStorage', [], 'scan_codex_storage', {}],
  ['manageCodexSessions', [['s1'], 'delete', true], 'manage_codex_sessions',
    { sessionIds: ['s1'], action: 'delete', acknowledgePermanentDelete: true }],
  ['cleanCodexCache', [['logs'], true], 'clean_codex_cache', { targetIds: ['logs'], acknowledgePermanentCleanup: true }],
];

const EVENTS: [keyof DesktopApi, string][] = [
  ['onRefreshRequested', 'zelk://refresh'],
  ['onTrayOpened', 'zelk://tray-opened'],
  ['onOpenUsage', 'zelk://open-usage'],
  ['onOperationError', 'zelk://operation-error'],
  ['onCodexSwitched', 'zelk://codex-switched'],
];

describe('desktopApi', () => {
  it.each(METHODS)('%s(%j) calls %s', async (method, args, cmd, payload) => {
    const { api, calls } = recorder();
    await (api[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(calls).toEqual([{ cmd, args: payload }]);
  });

  it('covers every command of the map exactly once per name', async () => {
    const { commandArgumentKeys } = await import('./commands');
    const sent = new Set(METHODS.map(([, , cmd]) => cmd));
    expect([...sent].sort()).toEqual(Object.keys(commandArgumentKeys).sort());
  });

  it.each(EVENTS)('%s subscribes to %s and unsubscribes', (method, event) => {
    const { api, listened } = recorder();
    const unsubscribe = (api[method] as (h: () => void) => () => void)(() => {});
    expect(listened).toEqual([event]);
    expect(unsubscribe).toBeTypeOf('function');
  });

  it('opens web and mail links through the shell and refuses other schemes', async () => {
    const { api, opened } = recorder();
    await api.openExternal('https://example.com/a');
    await expect(api.openExternal('javascript:alert(1)')).rejects.toThrow('无法打开链接');
    await expect(api.openExternal('file:///etc/passwd')).rejects.toThrow('无法打开链接');
    await expect(api.openExternal('https://nobrowser.example/')).rejects.toBe('无法打开浏览器');
    expect(opened).toEqual(['https://example.com/a', 'https://nobrowser.example/']);
  });

  it('names the window "main" when the label is unknown', () => {
    expect(recorder().api.windowLabel()).toBe('main');
  });
});
