// Pictures of the connections, backups and settings views and their dialogs in light and dark at
// the default and the minimum window size. Usage: node e2e/view-screenshots.mjs [output-dir] (after a build).
import { mkdirSync } from 'node:fs';
import { shootScreens } from './browser.mjs';
import { viewResponses } from './connection-fixtures.mjs';

const out = process.argv[2] ?? '/tmp/orvane-view-shots';
mkdirSync(out, { recursive: true });

const connectivity = {
  ok: true, latencyMs: 812, modelCount: 14, model: 'gpt-5', checkedAt: '2026-03-02T09:30:00+00:00', message: '连接可用',
  recommendation: '可以直接启用这个连接。',
  checks: [
    { id: 'config', title: '本机配置', status: 'ok', detail: 'Endpoint 与 API Key 已就绪' },
    { id: 'models', title: '模型目录', status: 'ok', detail: '读取到 14 个模型' },
    { id: 'request', title: '最小请求', status: 'warning', detail: '响应较慢（812 ms）' },
  ],
};
const imports = {
  warnings: ['CC Switch 数据库不可读：权限不足'],
  candidates: [
    { id: 'fp1', sourceKind: 'cc_switch', sourcePath: '~/.cc-switch/cc-switch.db#providers/codex/3', sourceName: 'Relay Codex', provider: 'codex', endpoint: 'https://relay.example/v1', model: 'gpt-5', keyHint: 'sk-a…9f2c', keyStrategy: 'reuse_existing', remoteApiKeyId: 7, matchedGroupId: 1, matchedGroupName: 'codex-pro', compatibleGroups: [{ id: 1, name: 'codex-pro', description: null, platform: 'openai', subscriptionType: 'subscription', status: 'active' }], willModify: ['新增本机连接记录', '写入钥匙串副本'], willNotModify: ['CC Switch 数据库', '远端 API Key'] },
    { id: 'fp2', sourceKind: 'live', sourcePath: '~/.claude/settings.json', sourceName: 'Claude Live', provider: 'claude', endpoint: 'https://relay.example', model: null, keyHint: 'sk-b…0000', keyStrategy: 'create_managed', remoteApiKeyId: null, matchedGroupId: null, matchedGroupName: null, compatibleGroups: [{ id: 3, name: 'claude-pro', description: null, platform: 'anthropic', subscriptionType: 'standard', status: 'active' }, { id: 6, name: 'anti-gravity', description: null, platform: 'antigravity', subscriptionType: 'standard', status: 'active' }], willModify: ['在服务器创建新的 API Key'], willNotModify: ['~/.claude/settings.json'] },
  ],
};

const nav = (view) => async (page) => {
  await page.click(`nav [data-view=${view}]`);
  await page.waitForSelector(`.view[data-view=${view}]`);
};
// Codex switched back to its own login while no snapshot can be read (the relay out of reach).
const switchedWithoutRefresh = async (page) => {
  await nav('connections')(page);
  await page.evaluate(() => {
    const status = {
      provider: 'codex', mode: 'official', activeConnectionId: 'official:codex', officialAccountDetected: true, normalizationRequired: false,
      profileOverrideWarnings: [], environmentConflicts: [], configPath: '~/.codex/config.toml', detail: '',
    };
    window.__fake.responses.activate_connection = { ok: {
      connectionId: 'official:codex', connectionName: 'OpenAI Official', provider: 'codex', backupId: 'b7', changedFiles: ['.codex/config.toml'],
      restartHint: '请重启 Codex 使配置生效', activatedAt: new Date().toISOString(), providerStatus: status,
    } };
    window.__fake.responses.get_dashboard_snapshot = { err: '网络请求失败：error sending request for url (https://relay.example/api/v1/user/profile)' };
  });
  await page.locator('[data-connection="official:codex"]').getByRole('button', { name: '切回官方' }).click();
  await page.getByTestId('refresh-failure').waitFor();
  // The notice of the switch has gone; the refresh failure stays.
  await page.locator('[data-testid=notice]').waitFor({ state: 'detached', timeout: 8000 });
};

const SCREENS = [
  { name: 'connections', act: nav('connections') },
  { name: 'connections-refresh-failed', act: switchedWithoutRefresh },
  { name: 'overview-refresh-failed', act: async (page) => { await switchedWithoutRefresh(page); await nav('overview')(page); } },
  { name: 'backups-restoring', act: async (page) => {
    await nav('backups')(page);
    await page.evaluate(() => { window.__fake.responses.restore_backup = { deferred: true }; });
    await page.locator('[data-backup=b1]').getByRole('button', { name: '恢复' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '正在恢复…' }).waitFor();
  } },
  { name: 'connections-empty', act: async (page) => { await nav('connections')(page); await page.fill('input[type=search]', 'nothing-matches'); } },
  { name: 'new-connection', act: async (page) => { await nav('connections')(page); await page.getByRole('button', { name: '新建连接' }).first().click(); await page.waitForSelector('select[name=reasoningEffort]'); } },
  { name: 'new-connection-official', act: async (page) => { await nav('connections')(page); await page.getByRole('button', { name: '新建连接' }).first().click(); await page.getByRole('radio', { name: '官方账号' }).click(); } },
  { name: 'manage-connection', act: async (page) => { await nav('connections')(page); await page.locator('[data-connection=side]').getByRole('button', { name: '管理连接' }).click(); await page.getByRole('button', { name: '检测' }).click(); await page.waitForSelector('.check-list'); } },
  { name: 'manage-active', act: async (page) => { await nav('connections')(page); await page.locator('[data-connection=work]').getByRole('button', { name: '管理连接' }).click(); await page.waitForSelector('select[name=model]'); } },
  { name: 'delete-connection', act: async (page) => { await nav('connections')(page); await page.locator('[data-connection=claude]').getByRole('button', { name: '管理连接' }).click(); await page.getByRole('button', { name: '删除连接' }).click(); } },
  { name: 'backups', act: nav('backups') },
  { name: 'settings', act: async (page) => { await nav('settings')(page); await page.waitForSelector('[data-testid=config-directories] input'); } },
  { name: 'settings-directories', act: async (page) => { await nav('settings')(page); await page.waitForSelector('[data-testid=config-directories] input'); await page.locator('[data-testid=config-directories]').evaluate((e) => e.scrollIntoView()); } },
  { name: 'settings-about', act: async (page) => { await nav('settings')(page); await page.locator('[data-testid=about]').evaluate((e) => e.scrollIntoView()); } },
  { name: 'settings-imports', act: async (page) => { await nav('settings')(page); await page.getByRole('button', { name: '扫描预览' }).click(); await page.waitForSelector('[data-candidate=fp2]'); await page.locator('[data-candidate=fp1]').scrollIntoViewIfNeeded(); } },
];

const only = process.argv[3] ? new RegExp(process.argv[3]) : null;
await shootScreens(out, SCREENS.filter((s) => !only || only.test(s.name)), {
  responses: () => viewResponses({
    check_connection_connectivity: { ok: connectivity },
    preview_connection_imports: { ok: imports },
  }),
  ready: '[data-phase=shell]',
});
