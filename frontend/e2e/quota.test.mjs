// Quota in Debian's Chromium against the fake bridge: the menu-bar popover at its window size, the
// overview and the subscriptions view at the default window size, and spending reset cards in both.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, startBrowser } from './browser.mjs';
import { installFakeBridge, signedInResponses, snapshot } from './fake-bridge.mjs';
import { groups, quotaSnapshot, subscription, window } from './quota-fixtures.mjs';
import { settle } from './page-helpers.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

async function open({ responses, label = 'main', viewport, time }) {
  const context = await env.browser.newContext({
    viewport: viewport ?? (label === 'menubar' ? { width: 356, height: 428 } : { width: 1180, height: 760 }),
  });
  const page = await context.newPage();
  if (time) await page.clock.setFixedTime(time);
  await page.addInitScript(installFakeBridge, { label, responses });
  await page.goto(env.url);
  return { page, context };
}

const stats = { totalRequests: 1234, totalInputTokens: 0, totalOutputTokens: 0, totalCacheTokens: 0, totalCacheCreationTokens: 0, totalCacheReadTokens: 0, totalTokens: 56789, totalCost: 0.01, totalActualCost: 0.0042, averageDurationMs: 800 };
const trayResponses = (snap, extra = {}) => ({
  get_dashboard_snapshot: { ok: snap },
  get_tray_quota_source: { ok: 'codex' },
  query_usage_stats: { ok: stats },
  hide_tray_popover: { ok: null },
  open_tray_usage: { ok: null },
  ...extra,
});
const oneCodex = () => quotaSnapshot({ subscriptions: [quotaSnapshot().subscriptions[0]] });
const settled = (page) => page.waitForSelector('[data-testid=app-ready]:not([data-state=loading])');
const trayState = (page) => page.locator('[data-testid=app-ready]').getAttribute('data-state');
const body = (page) => page.locator('body').innerText();
const pad = (n) => String(n).padStart(2, '0');
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

describe('popover', () => {
  it('one subscription: no picker, the rounded figures, the countdown and today for its group', async () => {
    const { page, context } = await open({ label: 'menubar', responses: trayResponses(oneCodex()) });
    await settled(page);
    assert.equal(await trayState(page), 'quota');
    assert.equal(await page.locator('[data-testid=app-ready]').getAttribute('data-tone'), 'healthy');
    assert.equal(await page.locator('.tray-picker').count(), 0);
    const text = await body(page);
    for (const expected of ['Codex 额度', '当前订阅额度', 'Codex 主力 · 日额度', '额度充足', '1 小时 30 分', '×3']) {
      assert.ok(text.includes(expected), expected);
    }
    assert.equal(await page.getByTestId('tray-remaining').innerText(), '87%');
    assert.equal(await page.getByTestId('tray-ring').getAttribute('stroke-dashoffset'), '13');
    await page.getByText('1,234').or(page.getByText('1234')).first().waitFor();
    assert.ok((await body(page)).includes('$0.0042'));
    const [query] = await calls(page, 'query_usage_stats');
    assert.equal(query.args.input.startDate, today());
    assert.equal(query.args.input.endDate, today());
    assert.equal(query.args.input.groupId, 1);
    assert.equal(query.args.input.timezone, await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone));
    await context.close();
  });

  it('several subscriptions: the picker switches the source and takes the returned snapshot', async () => {
    const switched = quotaSnapshot();
    switched.subscriptions[1].resetCardCount = 4;
    const { page, context } = await open({
      label: 'menubar',
      responses: trayResponses(quotaSnapshot(), { set_tray_quota_source: { ok: switched } }),
    });
    await settled(page);
    assert.ok((await body(page)).includes('已固定显示在菜单栏'));
    await page.locator('.tray-picker-button').click();
    const menu = page.getByRole('menu');
    assert.match(await menu.innerText(), /Codex[\s\S]*日额度[\s\S]*Claude Code[\s\S]*周额度[\s\S]*15%[\s\S]*Gemini CLI[\s\S]*额度周期[\s\S]*100%/);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal((await calls(page, 'hide_tray_popover')).length, 0, 'Escape first closes the picker');
    await page.locator('.tray-picker-button').click();
    await page.getByRole('menuitem', { name: /Claude Code/ }).click();
    await page.getByText('Claude 额度').waitFor();
    assert.deepEqual((await calls(page, 'set_tray_quota_source'))[0].args, { source: 'claude' });
    const text = await body(page);
    for (const expected of ['Claude 工作 · 周额度', '余量偏低', '1 天 1 小时', '×4']) assert.ok(text.includes(expected), expected);
    assert.equal(await page.locator('[data-testid=app-ready]').getAttribute('data-provider'), 'claude');
    await page.keyboard.press('Escape');
    assert.equal((await calls(page, 'hide_tray_popover')).length, 1);
    await context.close();
  });

  it('no subscriptions: the idle status; the main window opens from the footer', async () => {
    const { page, context } = await open({ label: 'menubar', responses: trayResponses(snapshot()) });
    await page.waitForSelector('[data-testid=app-ready][data-state=idle]');
    const text = await body(page);
    for (const expected of ['Orvane', '当前未使用订阅连接', '当前未监控订阅额度', '使用官方或非订阅连接时，这是正常状态。', '未接入', '需要时再启用订阅连接']) {
      assert.ok(text.includes(expected), expected);
    }
    await page.getByRole('button', { name: /打开主窗口/ }).click();
    assert.equal((await calls(page, 'open_tray_usage')).length, 1);
    await context.close();
  });

  it('a failing snapshot shows the error state, and a later failure keeps the figures already shown', async () => {
    const { page, context } = await open({
      label: 'menubar',
      responses: trayResponses(oneCodex(), { get_dashboard_snapshot: { err: '网络不可用' } }),
    });
    await page.waitForSelector('[data-testid=app-ready][data-state=error]');
    for (const expected of ['额度同步暂不可用', '额度暂时不可用', '待重试', '点击左下角更新重试']) {
      assert.ok((await body(page)).includes(expected), expected);
    }
    await page.evaluate((snap) => (window.__fake.responses.get_dashboard_snapshot = { ok: snap }), oneCodex());
    await page.evaluate(() => window.__fake.emit('zelk://tray-opened'));
    await page.waitForSelector('[data-testid=app-ready][data-state=quota]');
    await page.evaluate(() => (window.__fake.responses.get_dashboard_snapshot = { err: '网络不可用' }));
    await page.getByRole('button', { name: /更新/ }).click();
    await page.getByRole('button', { name: /\d\d:\d\d 更新/ }).waitFor();
    assert.equal(await trayState(page), 'quota');
    assert.equal(await page.getByTestId('tray-remaining').innerText(), '87%');
    assert.equal((await calls(page, 'get_dashboard_snapshot')).length, 3);
    await context.close();
  });

  it('reset: confirmed and succeeding, then failing; opening the popover again closes the confirmation', async () => {
    const after = oneCodex();
    after.subscriptions[0].resetCardCount = 2;
    after.subscriptions[0].daily = window(0, 0, 20, 86400);
    const { page, context } = await open({
      label: 'menubar',
      responses: trayResponses(oneCodex(), { use_subscription_reset_card: [{ deferred: true }, { err: '重置次数已用完' }] }),
    });
    await settled(page);
    await page.getByRole('button', { name: '使用' }).click();
    const confirm = page.getByTestId('tray-confirm');
    assert.match(await confirm.innerText(), /使用 1 次重置？[\s\S]*日、周、月用量都会归零/);
    await page.getByRole('button', { name: '确认' }).click();
    await page.getByRole('button', { name: '处理中' }).waitFor();
    await settle(page, 'use_subscription_reset_card', { ok: after });
    await page.getByTestId('tray-feedback').getByText('额度已重置').waitFor();
    assert.deepEqual((await calls(page, 'use_subscription_reset_card'))[0].args, { subscriptionId: 11 });
    assert.equal(await page.getByTestId('tray-remaining').innerText(), '100%');
    assert.ok((await body(page)).includes('×2'));

    await page.getByRole('button', { name: '使用' }).click();
    await page.getByRole('button', { name: '确认' }).click();
    await page.getByTestId('tray-feedback').getByText('重置次数已用完').waitFor();
    assert.equal(await confirm.count(), 0);

    await page.getByRole('button', { name: '使用' }).click();
    await confirm.waitFor();
    await page.evaluate(() => window.__fake.emit('zelk://tray-opened'));
    await confirm.waitFor({ state: 'detached' });
    await page.getByTestId('tray-feedback').getByText('当前连接').waitFor();
    await context.close();
  });
});

describe('overview', () => {
  for (const [hour, minute, expected] of [[10, 59, '早上好'], [11, 0, '下午好'], [18, 0, '晚上好']]) {
    it(`greets with ${expected} at ${hour}:${pad(minute)}`, async () => {
      const { page, context } = await open({
        responses: signedInResponses(),
        time: new Date(2026, 11, 14, hour, minute),
      });
      await page.getByTestId('greeting').waitFor();
      assert.equal(await page.getByTestId('greeting').innerText(), `${expected}，ada lovelace`);
      await context.close();
    });
  }

  it('data issues, the server callout, figures, tool states and quota rows', async () => {
    const snap = quotaSnapshot({
      dataIssues: [{ area: 'subscriptions', message: '订阅进度读取失败' }, { area: 'groups', message: '分组读取失败' }],
      serverConnections: [{ id: 's1', name: 'Key', provider: 'codex', groupId: 1, groupName: 'codex-pro', groupPlatform: 'openai', apiEndpoint: '' }],
      providerStatuses: [
        { provider: 'gemini', mode: 'zelk', activeConnectionId: null, officialAccountDetected: false, normalizationRequired: false, profileOverrideWarnings: [], environmentConflicts: ['GEMINI_API_KEY', 'GOOGLE_API_KEY'], configPath: '', detail: '' },
      ],
    });
    const { page, context } = await open({ responses: signedInResponses({ get_dashboard_snapshot: { ok: snap } }) });
    await page.getByTestId('overview-quota').waitFor();
    const issues = page.getByTestId('data-issue');
    assert.equal(await issues.count(), 2);
    assert.match(await issues.first().innerText(), /部分数据刷新失败[\s\S]*订阅进度读取失败[\s\S]*其他数据仍来自本次刷新；此项未被伪装为空数据。/);
    const text = await body(page);
    for (const expected of ['检测到需要确认的本机 Provider 配置。', '1 个服务器连接可在本机启用', '2 个连接', '¥128.50', '剩余 87%', '剩余 15%', '剩余 100%']) {
      assert.ok(text.includes(expected), expected);
    }
    assert.match(await page.getByTestId('tool-card-gemini').innerText(), /环境变量覆盖[\s\S]*GEMINI_API_KEY、GOOGLE_API_KEY/);
    assert.match(await page.getByTestId('tool-card-codex').innerText(), /当前连接[\s\S]*Codex 主力[\s\S]*剩余额度[\s\S]*88%/);
    assert.equal(await page.getByRole('button', { name: '暂无次数' }).count(), 2);
    await page.getByTestId('tool-card-claude').click();
    await page.waitForSelector('[data-view=connections].view');
    await context.close();
  });

  it('the reset dialog: a failure keeps it open, a success closes it with the cards left', async () => {
    const after = quotaSnapshot();
    after.subscriptions[0].resetCardCount = 2;
    const { page, context } = await open({
      responses: signedInResponses({
        get_dashboard_snapshot: { ok: quotaSnapshot() },
        use_subscription_reset_card: [{ err: '服务暂不可用' }, { ok: after }],
      }),
    });
    await page.getByRole('button', { name: '立即重置' }).click();
    const dialog = page.getByRole('dialog');
    assert.match(await dialog.innerText(), /重置 Codex 额度[\s\S]*使用 1 次重置后，每日、每周和每月用量都会归零，并从今天重新计算。[\s\S]*当前可用重置次数[\s\S]*×3/);
    await page.getByRole('button', { name: '确认使用 1 次' }).click();
    await page.getByTestId('notice').getByText('额度重置失败').waitFor();
    assert.equal(await dialog.count(), 1);
    await page.getByRole('button', { name: '确认使用 1 次' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.match(await page.getByRole('status').innerText(), /订阅额度已重置[\s\S]*日、周、月用量已归零，剩余 2 次重置机会/);
    assert.ok((await page.getByTestId('overview-quota').innerText()).includes('×2'));
    await context.close();
  });
});

describe('subscriptions view', () => {
  it('windows, amounts, validity, batches, and the tool of an antigravity group with a Gemini connection', async () => {
    const snap = quotaSnapshot({
      groups: [...groups, { id: 4, name: 'anti', description: null, platform: 'antigravity', subscriptionType: 'subscription', status: 'active' }],
    });
    snap.connections[2] = { ...snap.connections[2], groupId: 4, groupName: 'anti' };
    snap.subscriptions[2] = subscription(13, 4);
    const { page, context } = await open({ responses: signedInResponses({ get_dashboard_snapshot: { ok: snap } }) });
    await page.click('nav [data-view=subscriptions]');
    const cards = page.getByTestId('subscription-card');
    await cards.first().waitFor();
    assert.equal(await cards.count(), 3);
    const codex = await cards.nth(0).innerText();
    for (const expected of ['Codex', 'Codex 主力', '有效', '当前剩余', '88%', '每日', '$2.5 / $20', '每周', '60%', '$40 / $100', '每月', '$75 / $300', '剩余 30 天', '×3', '1 次将于']) {
      assert.ok(codex.includes(expected), expected);
    }
    const claude = await cards.nth(1).innerText();
    for (const expected of ['Claude 工作', '长期有效', '当前没有可用重置次数', '$170 / $200']) assert.ok(claude.includes(expected), expected);
    assert.ok(await cards.nth(1).getByRole('button', { name: '立即重置' }).isDisabled());
    const gemini = await cards.nth(2).innerText();
    for (const expected of ['Gemini CLI', 'Gemini 备用', '—', '未开始', '首次使用后显示周期']) assert.ok(gemini.includes(expected), expected);
    await context.close();
  });

  it('without subscriptions offers the plans', async () => {
    const { page, context } = await open({ responses: signedInResponses() });
    await page.click('nav [data-view=subscriptions]');
    await page.getByTestId('subscriptions-empty').waitFor();
    assert.match(await page.getByTestId('subscriptions-empty').innerText(), /还没有有效订阅[\s\S]*购买订阅后，额度周期和重置次数会显示在这里。[\s\S]*查看可用套餐/);
    await page.getByRole('button', { name: '查看可用套餐' }).click();
    await page.waitForSelector('[data-view=payment].view');
    await context.close();
  });
});
