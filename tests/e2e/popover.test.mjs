// The popover through the real application: signed in against a relay stand-in on loopback, a left
// click on the menu-bar item (sent by the test's own StatusNotifierWatcher) shows the "menubar"
// window, whose page then shows the relay's quota and today's usage. The driver reaches that page
// through the popover's own window handle. When the relay's figures change, the next opening shows
// the new ones; the quota source picker moves the popover and the menu-bar item to another tool; a
// reset card is spent from the card; "打开主窗口" hides the popover and shows the usage view.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, startSession, startTrayProbe, visibleWindows, waitFor } from './harness.mjs';
import { serveRelay, storeSession } from './relay_stand_in.mjs';

const POPOVER_TITLE = '额度状态';
const CODEX_GROUP = { id: 1, name: 'Codex Pro', description: null, platform: 'openai', subscription_type: 'subscription', status: 'active' };
const CLAUDE_GROUP = { id: 2, name: 'Claude Max', description: null, platform: 'anthropic', subscription_type: 'subscription', status: 'active' };

/** The relay: its figures live in `state`, which a test changes between two openings. */
function startRelay() {
  const state = {
    codexUsed: 12.5,
    claudeUsed: 70,
    codexCards: 2,
    today: { total_requests: 987, total_tokens: 2_500_000, total_actual_cost: 1.5 },
  };
  const requests = [];
  const usageStats = () => ({
    total_input_tokens: 0, total_output_tokens: 0, total_cache_tokens: 0, total_cache_creation_tokens: 0,
    total_cache_read_tokens: 0, total_cost: state.today.total_actual_cost, average_duration_ms: 900, ...state.today,
  });
  const codexSubscription = () => ({
    id: 5, group_id: 1, status: 'active', group: CODEX_GROUP, reset_card_count: state.codexCards,
    reset_card_batches: state.codexCards > 0 ? [{ remaining: state.codexCards, expires_at: '2027-01-15T08:00:00Z' }] : [],
  });
  const routes = {
    'GET /api/v1/user/profile': () => ({ id: 7, username: 'ada', email: 'ada@example.com', balance: 12.5, frozen_balance: 0 }),
    'GET /api/v1/groups/available': () => [CODEX_GROUP, CLAUDE_GROUP],
    'GET /api/v1/subscriptions/active': () => [
      codexSubscription(),
      { id: 6, group_id: 2, status: 'active', group: CLAUDE_GROUP, reset_card_count: 0, reset_card_batches: [] },
    ],
    'GET /api/v1/subscriptions/progress': () => [
      { subscription_id: 5, days_remaining: 20,
        daily: { used: 2.5, limit: 20, percentage: state.codexUsed, reset_in_seconds: 5400 } },
      { subscription_id: 6, days_remaining: 9,
        weekly: { used: 70, limit: 100, percentage: state.claudeUsed, reset_in_seconds: 90000 } },
    ],
    'GET /api/v1/keys': () => ({ items: [], total: 0, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/announcements': () => [],
    'GET /api/v1/usage/stats': usageStats,
    'POST /api/v1/subscriptions/5/use-reset-card': () => {
      state.codexCards -= 1;
      state.codexUsed = 0;
      return codexSubscription();
    },
  };
  return serveRelay(({ route, query, reply }) => {
    requests.push({ route, query: new URLSearchParams(query) });
    const handler = routes[route];
    return handler ? reply(200, handler()) : reply(404, route);
  }, { state, requests });
}

describe('the popover opened from the menu-bar item', () => {
  let relay;
  let home;
  let probe;
  let session;
  let mainHandle;
  let popoverHandle;

  const popoverShown = () => visibleWindows(POPOVER_TITLE).length === 1;
  const usageAsked = (since) => relay.requests.slice(since).some((r) => r.route === 'GET /api/v1/usage/stats');

  /**
   * A left click on the menu-bar item that leaves the popover freshly opened: shown, and its page
   * reloaded up to asking the relay for today's usage.
   */
  async function openPopover() {
    // The popover also hides by itself when it loses the focus; a click on a shown one hides it.
    if (popoverShown()) {
      assert.deepEqual(await probe.ask('activate 900 5'), { ok: true });
      assert.ok(await waitFor(() => !popoverShown(), 20000), 'the popover hides');
    }
    const since = relay.requests.length;
    // A main window shown a moment before can take the focus late on a busy machine, and the popover
    // then hides again at once: it is clicked open again until it is seen shown.
    const deadline = Date.now() + 40000;
    for (;;) {
      assert.deepEqual(await probe.ask('activate 900 5'), { ok: true });
      if (await waitFor(popoverShown, 8000)) break;
      assert.ok(Date.now() < deadline, 'the popover shows');
    }
    assert.ok(await waitFor(() => usageAsked(since), 30000), 'the opened popover reloads its figures');
    return since;
  }

  /** Two painted frames of the popover's page; false when none came within five seconds (hidden). */
  const framePainted = () =>
    session.executeAsync(`const done = arguments[0];
      const late = setTimeout(() => done(false), 5000);
      requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(late); done(true); }));`);

  /** The popover's text parts, read from its page. */
  const readPopover = () =>
    session.execute(`
      const text = (css) => document.querySelector(css)?.innerText.replace(/\\s+/g, ' ').trim() ?? null;
      const main = document.querySelector('main');
      return {
        title: text('.tray-header h1'),
        remaining: text('[data-testid=tray-remaining]')?.replace(/ /g, '') ?? null,
        offset: document.querySelector('[data-testid=tray-ring]')?.getAttribute('stroke-dashoffset') ?? null,
        provider: main?.dataset.provider ?? null,
        tone: main?.dataset.tone ?? null,
        card: text('[data-testid=tray-card]') ?? '',
        today: text('[data-testid=tray-today]') ?? '',
      };`);

  /**
   * Waits until the popover shows what `expected` says: equal values, and for `card` and `today`
   * texts each of which they contain. Returns what it read last.
   */
  async function waitForPopover(expected, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    let shown;
    for (;;) {
      shown = await readPopover();
      const matches = Object.entries(expected).every(([key, want]) =>
        Array.isArray(want) ? want.every((part) => shown[key].includes(part)) : shown[key] === want);
      if (matches || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    for (const [key, want] of Object.entries(expected)) {
      if (Array.isArray(want)) {
        for (const part of want) assert.ok(shown[key].includes(part), `${part} in ${key}: ${shown[key]}`);
      } else {
        assert.equal(shown[key], want, `${key} of ${JSON.stringify(shown)}`);
      }
    }
    return shown;
  }

  /** Waits until the popover's refresh button shows the time of a finished load ("HH:MM 更新"). */
  const waitForLoaded = () =>
    session.waitUntil(`return /^\\d{2}:\\d{2} 更新$/.test(document.querySelector('.tray-footer button')?.innerText.trim());`, 30000);

  before(async () => {
    relay = await startRelay();
    storeSession(relay.url, { id: 7, username: 'ada', email: 'ada@example.com' });
    home = makeHome();
    probe = startTrayProbe(home);
    assert.deepEqual(await probe.started, { watcher: true });
    session = await startSession(home);
    assert.match((await probe.ask('wait')).registered, /^org\.kde\.StatusNotifierItem-/);
    mainHandle = await session.currentWindow();
    const handles = await waitFor(async () => {
      const all = await session.windowHandles();
      return all.length === 2 ? all : null;
    }, 20000);
    assert.ok(handles, 'the session sees its own window and the popover');
    popoverHandle = handles.find((h) => h !== mainHandle);
    await session.switchTo(popoverHandle);
    assert.equal(await session.execute('return window.__ORVANE__.label;'), 'menubar');
  });

  after(async () => {
    await session?.close();
    probe?.stop();
    await home?.cleanup();
    relay?.server.close();
  });

  it('shows the relay figures after a click on the menu-bar item', async () => {
    assert.equal(popoverShown(), false, 'hidden at start');
    const since = await openPopover();
    await waitForPopover({
      title: 'Codex 额度',
      provider: 'codex',
      // 12.5 % used: the popover rounds the used share first (13), so 87 % remain.
      remaining: '87%',
      offset: '13',
      tone: 'healthy',
      card: ['Codex Pro · 日额度', '当前', '额度充足', '重置 1 小时 30 分', '重置次数 ×2 使用'],
      today: ['今天 当前连接', '请求 987', 'Token 250万', '实际扣费 $1.50'],
    });
    // Opening loaded the snapshot and asked the relay for today's usage of the shown group.
    const asked = relay.requests.slice(since);
    assert.ok(asked.some((r) => r.route === 'GET /api/v1/subscriptions/progress'), 'snapshot loaded on opening');
    const query = asked.filter((r) => r.route === 'GET /api/v1/usage/stats').at(-1).query;
    assert.equal(query.get('group_id'), '1');
    assert.match(query.get('start_date'), /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(query.get('end_date'), query.get('start_date'));

    // The same snapshot rebuilt the menu-bar item, which rounds on its own (87.5 → 88).
    const item = await waitFor(async () => {
      const read = await probe.ask('read');
      return read.title === '88%' ? read : null;
    }, 20000);
    assert.ok(item, 'the menu-bar item shows the quota');
    assert.equal(item.tooltip, 'Codex Pro · 剩余 88%');
  });

  it('shows the new figures when it is opened again', async () => {
    relay.state.codexUsed = 85;
    relay.state.today = { total_requests: 12345, total_tokens: 3_456_789, total_actual_cost: 0.0042 };
    // Nothing reloads a popover by itself: the old figures stay until the next opening.
    assert.equal((await readPopover()).remaining, '87%');
    await openPopover();
    await waitForPopover({
      remaining: '15%',
      offset: '85',
      tone: 'low',
      card: ['余量偏低', '接近当前周期用量上限'],
      today: ['请求 1.23万', 'Token 345.68万', '实际扣费 $0.0042'],
    });
  });

  it('moves the popover and the menu-bar item to the tool chosen in its picker', async () => {
    await openPopover();
    await waitForPopover({ remaining: '15%' });
    await session.click('.tray-picker-button');
    await session.waitUntil('return document.querySelectorAll("[role=menuitem]").length === 2;');
    const entries = await session.execute(
      'return [...document.querySelectorAll("[role=menuitem]")].map((e) => e.innerText.replace(/\\s+/g, " ").trim());');
    // The current tool carries a tick, the other its remaining share.
    assert.deepEqual(entries, ['CX Codex 日额度', 'CL Claude Code 周额度 30%']);
    await session.execute(
      '[...document.querySelectorAll("[role=menuitem]")].find((e) => e.innerText.includes("Claude Code")).click();');
    await waitForPopover({
      title: 'Claude 额度',
      provider: 'claude',
      remaining: '30%',
      tone: 'watch',
      card: ['Claude Max · 周额度', '留意消耗', '重置 1 天 1 小时', '重置次数 ×0 暂无'],
    });
    assert.deepEqual(await session.invoke('get_tray_quota_source'), { ok: true, value: 'claude' });
    const item = await waitFor(async () => {
      const read = await probe.ask('read');
      return read.title === '30%' ? read : null;
    }, 20000);
    assert.ok(item, 'the menu-bar item follows the chosen tool');
    assert.equal(item.tooltip, 'Claude Max · 剩余 30%');

    // The choice is kept: the next opening shows the same tool, and today's usage of its group.
    const since = await openPopover();
    await waitForPopover({ title: 'Claude 额度', remaining: '30%', today: ['请求 1.23万'] });
    const query = relay.requests.slice(since).filter((r) => r.route === 'GET /api/v1/usage/stats').at(-1).query;
    assert.equal(query.get('group_id'), '2');
  });

  it('spends a reset card of the shown subscription', async () => {
    await openPopover();
    await session.click('.tray-picker-button');
    await session.waitUntil('return document.querySelectorAll("[role=menuitem]").length === 2;');
    await session.execute('[...document.querySelectorAll("[role=menuitem]")].find((e) => e.innerText.includes("Codex")).click();');
    await waitForPopover({ title: 'Codex 额度', remaining: '15%', card: ['重置次数 ×2 使用'] });

    await session.click('.tray-use');
    const confirm = await session.waitUntil('return document.querySelector("[data-testid=tray-confirm]")?.innerText;');
    assert.match(confirm, /使用 1 次重置？\s*日、周、月用量都会归零\s*取消\s*确认/);
    await session.execute('document.querySelector("[data-testid=tray-confirm] .tray-primary").click();');
    await waitForPopover({ remaining: '100%', card: ['重置次数 ×1 使用'], today: ['额度已重置'] });
    assert.equal(relay.requests.filter((r) => r.route === 'POST /api/v1/subscriptions/5/use-reset-card').length, 1);
    // The next opening starts without the feedback.
    await openPopover();
    await waitForPopover({ remaining: '100%', today: ['今天 当前连接'] });
  });

  it('opens the main window on its usage view and hides itself', async () => {
    await openPopover();
    // The driver's own window is there from the start (its name matches too); the application's
    // main window, hidden by --background, is the one that appears.
    const before = visibleWindows('Orvane');
    await session.execute('[...document.querySelectorAll(".tray-footer button")].find((b) => b.innerText.includes("打开主窗口")).click();');
    assert.ok(await waitFor(() => !popoverShown(), 20000), 'the popover hides');
    assert.ok(await waitFor(() => visibleWindows('Orvane').some((id) => !before.includes(id)), 20000), 'the main window shows');
    // Every view of the main window hears the event; the session's own one shows the usage view.
    await session.switchTo(mainHandle);
    await session.waitUntil('return document.querySelector(".view")?.dataset.view === "usage";', 20000);
    await session.switchTo(popoverHandle);
  });

  it('follows the display mode chosen in the main window (with a picture of each)', async () => {
    const shots = process.env.ORVANE_E2E_SHOTS;
    for (const mode of ['light', 'dark']) {
      await session.switchTo(mainHandle);
      await session.execute(`localStorage.setItem('zelk-theme', '${mode}');`);
      await session.switchTo(popoverHandle);
      await session.waitUntil(`return document.documentElement.dataset.theme === '${mode}';`, 20000);
      // A picture of the shown popover after its load, once painted: the window's page at the
      // window's size (kept for a person to look at when ORVANE_E2E_SHOTS names a folder).
      // The popover hides when it loses the focus, and on a busy machine the main window shown by the
      // case before can take the focus late; a hidden page draws no frame, so the popover is opened
      // again until it stays shown for the picture.
      for (let attempt = 1; ; attempt++) {
        await openPopover();
        await waitForPopover({ today: ['请求 1.23万'] });
        await waitForLoaded();
        if ((await framePainted()) && popoverShown()) break;
        assert.ok(attempt < 4, 'the popover stays shown long enough to be painted');
      }
      const png = await session.screenshot();
      assert.equal(png.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [356, 428]);
      if (shots) writeFileSync(join(shots, `popover-${mode}.png`), png);
    }
  });
});
