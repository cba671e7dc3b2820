// Pictures of the popover, the overview and the subscriptions view in light and dark against the
// fake bridge. Usage: node e2e/quota-screenshots.mjs [output-dir] (after a build).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openPage, startBrowser } from './browser.mjs';
import { promotion, signedInResponses, snapshot } from './fake-bridge.mjs';
import { quotaSnapshot } from './quota-fixtures.mjs';

const out = process.argv[2] ?? '/tmp/orvane-quota-shots';
mkdirSync(out, { recursive: true });

const full = quotaSnapshot({
  dataIssues: [{ area: 'subscriptions', message: '订阅进度读取失败：服务暂时不可用' }],
  serverConnections: [{ id: 's1', name: '网页 Key', provider: 'codex', groupId: 1, groupName: 'codex-pro', groupPlatform: 'openai', apiEndpoint: '' }],
  providerStatuses: [{ provider: 'gemini', mode: 'zelk', activeConnectionId: null, officialAccountDetected: false, normalizationRequired: false, profileOverrideWarnings: [], environmentConflicts: ['GEMINI_API_KEY', 'GOOGLE_API_KEY'], configPath: '~/.gemini/settings.json', detail: '' }],
});
const stats = { ok: { totalRequests: 128, totalInputTokens: 0, totalOutputTokens: 0, totalCacheTokens: 0, totalCacheCreationTokens: 0, totalCacheReadTokens: 0, totalTokens: 1534000, totalCost: 1.2, totalActualCost: 0.8731, averageDurationMs: 900 } };
const tray = (snap, extra = {}) => ({ ...signedInResponses({ get_dashboard_snapshot: { ok: snap } }), get_tray_quota_source: { ok: 'codex' }, query_usage_stats: stats, ...extra });
const promotions = [promotion('mobrin-agent', ['overview'], { icon: 'agent', title: 'Mobrin Agent 桌面助手', summary: '在终端旁边常驻的多模型助手。' })];

const POPOVER = [
  { name: 'popover-quota', responses: tray(full) },
  { name: 'popover-picker', responses: tray(full), act: async (page) => page.click('.tray-picker-button') },
  { name: 'popover-confirm', responses: tray(full), act: async (page) => page.getByRole('button', { name: '使用' }).click() },
  { name: 'popover-low', responses: tray(full, { get_tray_quota_source: { ok: 'claude' } }) },
  { name: 'popover-idle', responses: tray(snapshot()) },
  { name: 'popover-error', responses: tray(full, { get_dashboard_snapshot: { err: '网络不可用' } }) },
];
const VIEWS = [
  { name: 'overview', responses: signedInResponses({ get_dashboard_snapshot: { ok: full }, list_desktop_promotions: { ok: promotions } }), act: async (page) => page.waitForSelector('[data-testid=overview-quota]') },
  { name: 'subscriptions', responses: signedInResponses({ get_dashboard_snapshot: { ok: full } }), act: async (page) => { await page.click('nav [data-view=subscriptions]'); await page.waitForSelector('[data-testid=subscription-card]'); } },
  { name: 'reset-dialog', responses: signedInResponses({ get_dashboard_snapshot: { ok: full } }), act: async (page) => { await page.click('nav [data-view=subscriptions]'); await page.getByRole('button', { name: '立即重置' }).first().click(); } },
];

const env = await startBrowser();
const shoot = async (screen, label, viewport, mode) => {
  const { page, context } = await openPage(env, { responses: screen.responses, label, viewport, colorScheme: mode });
  await page.waitForSelector('[data-testid=app-ready]');
  if (label === 'menubar') await page.waitForSelector('[data-testid=app-ready]:not([data-state=loading])');
  else await page.waitForSelector('[data-phase=shell]');
  if (screen.act) await screen.act(page);
  await page.waitForTimeout(900);
  const file = join(out, `${screen.name}-${mode}-${viewport.width}x${viewport.height}.png`);
  await page.screenshot({ path: file });
  console.log(file);
  await context.close();
};
try {
  for (const mode of ['light', 'dark']) {
    for (const screen of POPOVER) await shoot(screen, 'menubar', { width: 356, height: 428 }, mode);
    for (const [width, height] of [[1180, 760], [930, 650]]) {
      for (const screen of VIEWS) await shoot(screen, 'main', { width, height }, mode);
    }
  }
} finally {
  await env.close();
}
