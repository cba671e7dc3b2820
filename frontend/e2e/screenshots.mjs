// Pictures of every screen of the frame in light and dark at the default and the minimum window
// size, against the fake bridge. Usage: node e2e/screenshots.mjs [output-dir] (after a build).
import { mkdirSync } from 'node:fs';
import { shootScreens } from './browser.mjs';
import { POLICY_OK, promotion, signedInResponses } from './fake-bridge.mjs';
import { usageError, usageResponses } from './usage-fixtures.mjs';
import { checkoutInfo } from './payment-fixtures.mjs';
import { HISTORY_BACKUP, historyPreview, storageInventory, storedSession } from './sessions-fixtures.mjs';
import { responses as longNameResponses } from './layout-fixtures.mjs';

const out = process.argv[2] ?? '/tmp/orvane-shots';
// An optional third argument keeps only the screens whose names start with it.
const only = process.argv[3] ?? '';
mkdirSync(out, { recursive: true });

const promotions = [
  promotion('mobrin-agent', ['discover', 'overview'], { icon: 'agent', badge: '新品', title: 'Mobrin Agent 桌面助手', summary: '在终端旁边常驻的多模型助手，支持会话同步与团队共享。', ctaLabel: '了解更多' }),
  promotion('mobrin-chat', ['discover'], { icon: 'chat', title: 'Mobrin Chat', summary: '浏览器中的对话工作台。' }),
  promotion('partner-globe', ['discover', 'overview'], { icon: 'globe', badge: '合作', title: '全球加速节点', summary: '为海外团队准备的低延迟线路。', sortOrder: 5 }),
];

const announcement = {
  id: 7, title: '服务维护通知', content: '本周六 02:00–04:00 进行例行维护，期间部分请求可能失败。\n<b>这段文字按原样显示</b>，不会被当作 HTML。',
  notifyMode: 'popup', startsAt: null, endsAt: null, readAt: null, createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z',
};

async function openStorage(page) {
  await page.click('nav [data-view=migration]');
  await page.getByRole('button', { name: '打开' }).click();
  await page.getByTestId('storage-sessions').waitFor();
}

const storageManyInventory = storageInventory({ sessions: [
  ...storageInventory().sessions,
  ...Array.from({ length: 140 }, (_, i) => storedSession(10 + i, 95 + i, { archived: i % 5 === 0, title: i % 3 === 0 ? '一个非常长的会话标题，用来检查列表里的标题在窄窗口下是否会被截断而不是挤压其他列的内容' : `整理第 ${i} 批测试数据` })),
] });

const SCREENS = [
  { name: 'signin', responses: { ...signedInResponses(), auth_status: { ok: { authenticated: false, serverUrl: null, user: null } } } },
  { name: 'signin-code', responses: { ...signedInResponses(), auth_status: { ok: { authenticated: false, serverUrl: null, user: null } }, login: { ok: { status: 'requires_2fa', user: null, tempToken: 't', emailHint: 'a***@example.com' } } },
    act: async (page) => { await page.fill('input[name=email]', 'ada@example.com'); await page.fill('input[name=password]', 'pw'); await page.click('button[type=submit]'); await page.waitForSelector('input[name=code]'); } },
  { name: 'update', responses: { ...signedInResponses(), get_desktop_update_policy: { ok: { ...POLICY_OK, updateRequired: true, minimumSupportedVersion: '0.2.0', latestVersion: '0.2.1', manualDownloadUrl: 'https://relay.example/download' } } },
    act: async (page) => page.waitForSelector('text=自动更新未完成') },
  { name: 'overview', responses: signedInResponses({ list_desktop_promotions: { ok: promotions } }), act: async (page) => page.waitForSelector('[data-testid=overview-promotions]') },
  { name: 'discover', responses: signedInResponses({ list_desktop_promotions: { ok: promotions } }), act: async (page) => { await page.click('[data-view=discover]'); await page.waitForSelector('[data-testid=discover-list]'); } },
  { name: 'settings', responses: signedInResponses(), act: async (page) => { await page.click('nav [data-view=settings]'); await page.waitForSelector('text=外观'); } },
  { name: 'connections', responses: signedInResponses(), act: async (page) => page.click('nav [data-view=connections]') },
  { name: 'announcement', responses: signedInResponses({ list_announcements: { ok: [announcement] } }), act: async (page) => page.waitForSelector('[role=dialog]') },
  { name: 'history-prompt', responses: signedInResponses(), act: async (page) => { await page.evaluate(() => window.__fake.emit('zelk://codex-switched')); await page.evaluate(() => window.__fake.emit('zelk://operation-error', '切换失败：Codex 正在运行')); } },
  { name: 'usage', responses: usageResponses({ get_usage_error_detail: { ok: { ...usageError(11, 429), errorBody: '{"error":{"message":"rate limited","type":"rate_limit"}}', upstreamStatusCode: 429 } } }),
    act: async (page) => { await page.click('nav [data-view=usage]'); await page.waitForSelector('[data-testid=records-table]'); } },
  { name: 'usage-errors', responses: usageResponses(), act: async (page) => { await page.click('nav [data-view=usage]'); await page.click('[role=tab]:has-text("异常请求")'); await page.waitForSelector('[data-testid=errors-table]'); } },
  { name: 'usage-detail', responses: usageResponses({ get_usage_error_detail: { ok: { ...usageError(11, 429), errorBody: '{"error":{"message":"rate limited","type":"rate_limit"}}', upstreamStatusCode: 429 } } }),
    act: async (page) => { await page.click('nav [data-view=usage]'); await page.click('[role=tab]:has-text("异常请求")'); await page.click('text=详情'); await page.waitForSelector('[data-testid=error-detail]'); } },
  { name: 'announcements', responses: signedInResponses({ list_announcements: [{ ok: [] }, { ok: [
    { ...announcement, readAt: null },
    { ...announcement, id: 8, title: '新模型上线', notifyMode: 'banner', content: '现已支持更长上下文的模型。', readAt: null },
    { ...announcement, id: 9, title: '价格调整说明', notifyMode: 'banner', content: '自下月起部分分组的计费倍率调整，详情见服务端公告页面。'.repeat(3), readAt: '2026-03-02T08:00:00Z' },
  ] }] }), act: async (page) => { await page.click('nav [data-view=announcements]'); await page.waitForSelector('[data-testid=announcement-list]'); } },
  { name: 'payment', responses: signedInResponses({ get_payment_checkout_info: { ok: checkoutInfo() } }),
    act: async (page) => { await page.click('nav [data-view=payment]'); await page.waitForSelector('[data-testid=payment-plans]'); } },
  { name: 'payment-recharge-closed', responses: signedInResponses({ get_payment_checkout_info: { ok: checkoutInfo({ methods: [], plans: [] }) } }),
    act: async (page) => { await page.click('nav [data-view=payment]'); await page.waitForSelector('[data-testid=payment-recharge]'); } },
  { name: 'sessions', responses: signedInResponses({ list_codex_history_backups: { ok: [HISTORY_BACKUP] },
    preview_codex_history_migration: { ok: historyPreview({ encryptedContentFiles: 2, warnings: ['2 个会话含加密内容'] }) } }),
    act: async (page) => { await page.click('nav [data-view=migration]'); await page.click('text=检查旧会话'); await page.waitForSelector('text=一键迁移旧会话'); } },
  { name: 'sessions-tools', responses: signedInResponses(), act: async (page) => page.click('nav [data-view=migration]') },
  { name: 'storage', responses: signedInResponses({ scan_codex_storage: { ok: storageManyInventory } }), act: openStorage },
  { name: 'storage-list', responses: signedInResponses({ scan_codex_storage: { ok: storageManyInventory } }),
    act: async (page) => { await openStorage(page); await page.getByRole('button', { name: '选择本页' }).click(); await page.getByTestId('storage-sessions').evaluate((e) => e.scrollIntoView()); } },
  { name: 'storage-cache', responses: signedInResponses({ scan_codex_storage: { ok: storageInventory({ codexRunning: true, warnings: ['已跳过无法识别 ID 的会话文件：rollout-broken.jsonl'] }) } }),
    act: async (page) => { await openStorage(page); await page.getByTestId('storage-cache').evaluate((e) => e.scrollIntoView()); } },
  { name: 'storage-delete', responses: signedInResponses({ scan_codex_storage: { ok: storageManyInventory } }),
    act: async (page) => { await openStorage(page); await page.getByRole('button', { name: '选择本页' }).click(); await page.getByRole('button', { name: /永久删除/ }).click(); await page.getByText('我理解这不是归档，删除后无法恢复').click(); } },
  { name: 'storage-prompt', responses: signedInResponses({ scan_codex_storage: { ok: storageManyInventory } }),
    act: async (page) => { await openStorage(page); await page.evaluate(() => window.__fake.emit('zelk://codex-switched')); await page.getByTestId('history-prompt').waitFor(); } },
  { name: 'storage-prompt-opened', responses: signedInResponses({ scan_codex_storage: { ok: storageManyInventory } }),
    act: async (page) => { await openStorage(page); await page.evaluate(() => window.__fake.emit('zelk://codex-switched')); await page.getByTestId('history-prompt').getByRole('button', { name: '检查旧会话' }).click(); await page.locator('[data-tool=migration][aria-current=true]').waitFor(); } },
  { name: 'storage-first', responses: signedInResponses({ scan_codex_storage: { deferred: true } }),
    act: async (page) => { await page.click('nav [data-view=migration]'); await page.getByRole('button', { name: '打开' }).click(); } },
  // Long names everywhere, three plans in the profile line and the large text size.
  ...['overview', 'connections', 'subscriptions', 'usage', 'announcements', 'payment', 'backups', 'settings'].map((view) => ({
    name: `long-${view}`, responses: longNameResponses(), storage: { 'zelk-font-scale': 'large' },
    act: async (page) => { await page.click(`nav [data-view=${view}]`); await page.waitForSelector(`.view[data-view=${view}]`); await page.waitForTimeout(300); },
  })),
  { name: 'signin-focus', responses: { ...signedInResponses(), auth_status: { ok: { authenticated: false, serverUrl: null, user: null } } },
    act: async (page) => page.keyboard.type('ada@example.com') },
];

await shootScreens(out, SCREENS.filter((item) => item.name.startsWith(only)), {
  responses: (screen) => screen.responses,
  ready: '[data-phase]:not([data-phase=boot])',
});
