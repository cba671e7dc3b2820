// Where the keyboard focus goes: Shift+Tab as WebKitGTK reports it on X11 (key "Unidentified", code
// "Tab"), a control busy with its own work keeping the focus, the focus moving to the nearest control
// when the focused one goes away, the popover's Tab cycle, focused controls scrolled fully into view
// at the smallest window size, and the new-connection dialog opening over the current view.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { richSnapshot, viewResponses } from './connection-fixtures.mjs';
import { quotaSnapshot } from './quota-fixtures.mjs';
import { openAtView, settle } from './page-helpers.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

/**
 * Presses Shift+Tab the way WebKitGTK hands it to the page on X11: the ISO_Left_Tab keysym, which
 * the page sees as `key: "Unidentified"` with `code: "Tab"`.
 */
async function webkitShiftTab(page) {
  const cdp = await page.context().newCDPSession(page);
  const key = { key: 'Unidentified', code: 'Tab', windowsVirtualKeyCode: 9, nativeVirtualKeyCode: 0xfe20, modifiers: 8 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
  await cdp.detach();
}

/** What has the focus: its text or name, whether it shows its ring, and whether it is in a dialog. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return {
      label: el === document.body ? '(page)' : (el?.getAttribute('aria-label') || el?.getAttribute('name') || el?.textContent || '').trim(),
      ring: Boolean(el && el !== document.body && (el.matches(':focus-visible') || el.matches('input:focus'))),
      inDialog: Boolean(el?.closest('[role=dialog]')),
    };
  });

/** The last control Tab reaches in `scope` (a CSS selector), by its text or name. */
const lastControl = (page, scope) =>
  page.locator(scope).evaluate((root) => {
    const controls = [...root.querySelectorAll('button, input, select, a[href], [tabindex]')].filter(
      (c) => c.tabIndex >= 0 && !c.disabled && c.getClientRects().length > 0,
    );
    const el = controls.at(-1);
    return (el.getAttribute('aria-label') || el.getAttribute('name') || el.textContent || '').trim();
  });

describe('Shift+Tab as WebKitGTK reports it', () => {
  it('in a dialog, goes from the first control round to the last', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses());
    await page.locator('.view-header').getByRole('button', { name: '新建连接' }).click();
    await page.locator('select[name=model]').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '关闭' }).focus();
    await webkitShiftTab(page);
    const last = await lastControl(page, '[role=dialog]');
    assert.deepEqual(await focused(page), { label: last, ring: true, inDialog: true });
    assert.equal(last, '创建连接');
    await context.close();
  });

  it('in the main window, goes from the first control straight to the last one', async () => {
    const { page, context } = await openAtView(env, 'settings', viewResponses());
    await page.locator('[data-testid=launch-status], .switch:not(:disabled)').first().waitFor();
    await page.locator('nav [data-view=overview]').focus();
    await webkitShiftTab(page);
    assert.deepEqual(await focused(page), { label: await lastControl(page, 'body'), ring: true, inDialog: false });
    assert.equal((await focused(page)).label, '退出登录');
    await context.close();
  });
});

describe('a busy control keeps the focus', () => {
  it('the password field keeps the focus and its ring through a refused sign-in', async () => {
    const { page, context } = await openPage(env, {
      responses: {
        ...signedInResponses(),
        auth_status: { ok: { authenticated: false, serverUrl: null, user: null } },
        login: { deferred: true },
      },
    });
    await page.waitForSelector('[data-phase=signin]');
    await page.keyboard.type('ada@example.com');
    await page.keyboard.press('Tab');
    await page.keyboard.type('wrong');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '正在连接…' }).waitFor();
    assert.deepEqual(await focused(page), { label: 'password', ring: true, inDialog: false }, 'while signing in');
    // Enter again while the first sign-in runs sends nothing more.
    await page.keyboard.press('Enter');
    await settle(page, 'login', { err: '邮箱或密码错误' });
    await page.getByText('邮箱或密码错误').waitFor();
    assert.deepEqual(await focused(page), { label: 'password', ring: true, inDialog: false }, 'after the refusal');
    await page.keyboard.type('!');
    assert.equal(await page.locator('input[name=password]').inputValue(), 'wrong!');
    assert.equal((await calls(page, 'login')).length, 1);
    await context.close();
  });

  it('启用 keeps the focus while it runs and after it fails, and Enter tries again', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses({ activate_connection: { deferred: true } }));
    const enable = page.locator('[data-connection=side]').getByRole('button', { name: '启用', exact: true });
    await enable.focus();
    await page.keyboard.press('Enter');
    const running = page.locator('[data-connection=side]').getByRole('button', { name: '正在启用…' });
    await running.waitFor();
    assert.deepEqual(await focused(page), { label: '正在启用…', ring: true, inDialog: false }, 'while it runs');
    assert.equal(await running.getAttribute('aria-busy'), 'true');
    // The other cards wait for it.
    assert.equal(await page.locator('[data-connection=claude]').getByRole('button', { name: '启用', exact: true }).isDisabled(), true);
    await page.keyboard.press('Enter');
    await settle(page, 'activate_connection', { err: '无法连接到服务' });
    await enable.waitFor();
    assert.deepEqual(await focused(page), { label: '启用', ring: true, inDialog: false }, 'after the failure');
    assert.equal((await calls(page, 'activate_connection')).length, 1, 'Enter on the busy button did nothing');
    await page.keyboard.press('Enter');
    await running.waitFor();
    assert.equal((await calls(page, 'activate_connection')).length, 2, 'Enter on the button tries again');
    await context.close();
  });
});

describe('the focus moves on when its control goes away', () => {
  const activated = (id) => ({ connectionId: id, connectionName: id, provider: 'codex', backupId: 'b9', changedFiles: [], restartHint: '' });

  // The card of a managed connection keeps its 管理连接; an official login's card has no other
  // control, and the last card after it has none that is enabled: the closest one is the card before's.
  for (const [name, card, holder, button] of [
    ['a managed connection, to its own 管理连接', 'side', 'side', '启用'],
    ['an official login, to the nearest card\'s control', 'official:codex', 'broken', '切回官方'],
  ]) {
    it(`after 启用 succeeds on ${name}`, async () => {
      const now = richSnapshot();
      const after = richSnapshot({
        connections: now.connections.map((c) => (c.id === card ? { ...c, state: 'active' } : c.provider === 'codex' ? { ...c, state: 'ready' } : c)),
      });
      const { page, context } = await openAtView(
        env,
        'connections',
        viewResponses({ activate_connection: { deferred: true }, get_dashboard_snapshot: [{ ok: now }, { ok: after }] }),
      );
      const scope = page.locator(`[data-connection="${card}"]`);
      await scope.getByRole('button', { name: button }).focus();
      await page.keyboard.press('Enter');
      await settle(page, 'activate_connection', { ok: activated(card) });
      await scope.getByText('正在使用').waitFor();
      await page.waitForFunction(() => document.activeElement !== document.body);
      assert.deepEqual(await focused(page), { label: '管理连接', ring: true, inDialog: false });
      const manage = page.locator(`[data-connection="${holder}"]`).getByRole('button', { name: '管理连接' });
      assert.equal(await manage.evaluate((b) => b === document.activeElement), true);
      await context.close();
    });
  }

  it('after 全部已读 succeeds, and it keeps the focus when it fails', async () => {
    const item = (id) => ({
      id, title: `公告 ${id}`, content: '内容', notifyMode: 'banner', startsAt: null, endsAt: null, readAt: null,
      createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z',
    });
    const { page, context } = await openPage(env, {
      responses: signedInResponses({
        list_announcements: [{ ok: [] }, { ok: [item(1), item(2)] }],
        mark_announcement_read: [{ err: '网络请求失败' }, { ok: null }],
      }),
    });
    await page.waitForSelector('[data-phase=shell]');
    await page.click('nav [data-view=announcements]');
    const readAll = page.getByRole('button', { name: '全部已读' });
    await readAll.focus();
    await page.keyboard.press('Enter');
    await page.getByText('全部已读失败').waitFor();
    await readAll.waitFor();
    assert.deepEqual(await focused(page), { label: '全部已读', ring: true, inDialog: false }, 'after the failure');
    await page.keyboard.press('Enter');
    // Gone for good: not only renamed "正在处理…" while it runs.
    await page.locator('.announcements-toolbar > button').waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement !== document.body);
    const where = await focused(page);
    assert.equal(where.ring, true);
    assert.match(where.label, /^未读/, 'the focus is on the toolbar the button stood in');
    await context.close();
  });

  it('a page button that becomes disabled hands the focus to its neighbour', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses());
    // A stand-in for any control that becomes disabled under the focus, as 下一页 does on the last page.
    await page.evaluate(() => {
      const button = [...document.querySelectorAll('.connection-filters [role=radio]')][1];
      button.focus();
      button.disabled = true;
    });
    await page.waitForFunction(() => document.activeElement !== document.body && !document.activeElement.disabled);
    assert.equal((await focused(page)).inDialog, false);
    await context.close();
  });
});

describe('the popover', () => {
  const trayResponses = {
    get_dashboard_snapshot: { ok: quotaSnapshot({ subscriptions: [quotaSnapshot().subscriptions[0]] }) },
    get_tray_quota_source: { ok: 'codex' },
    query_usage_stats: { ok: { totalRequests: 1, totalInputTokens: 0, totalOutputTokens: 0, totalCacheTokens: 0, totalCacheCreationTokens: 0, totalCacheReadTokens: 0, totalTokens: 1, totalCost: 0, totalActualCost: 0, averageDurationMs: 0 } },
    hide_tray_popover: { ok: null },
    open_tray_usage: { ok: null },
  };

  it('Tab and Shift+Tab go round its controls with no stop that shows nothing', async () => {
    const { page, context } = await openPage(env, { label: 'menubar', responses: trayResponses, viewport: { width: 356, height: 428 } });
    await page.waitForSelector('[data-testid=app-ready][data-state=quota]');
    await page.getByRole('button', { name: /更新$/ }).waitFor();
    const seen = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    assert.deepEqual(seen.map((f) => f.label), ['使用', seen[1].label, '打开主窗口', '使用']);
    assert.match(seen[1].label, /更新$/);
    assert.deepEqual(seen.filter((f) => !f.ring), [], 'every stop shows its ring');
    await webkitShiftTab(page);
    assert.equal((await focused(page)).label, '打开主窗口');
    await page.keyboard.press('Shift+Tab');
    assert.match((await focused(page)).label, /更新$/);
    await context.close();
  });
});

describe('small windows', () => {
  const SMALL = { width: 930, height: 650 };

  /** Controls whose box with its ring (4 px round it) is not wholly inside the scrolling area around it. */
  const cutControls = (page, margin = 4) =>
    page.evaluate((m) => {
      const el = document.activeElement;
      const cut = [];
      for (let box = el.parentElement; box; box = box.parentElement) {
        if (box.scrollHeight <= box.clientHeight || !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) continue;
        const area = box.getBoundingClientRect();
        const r = el.getBoundingClientRect();
        const left = area.left + box.clientLeft;
        const top = area.top + box.clientTop;
        if (r.top - m < top || r.bottom + m > top + box.clientHeight || r.left - m < left || r.right + m > left + box.clientWidth) {
          cut.push(`${el.getAttribute('aria-label') || el.getAttribute('name') || el.textContent.trim()} in .${box.className}`);
        }
      }
      return cut;
    }, margin);

  it('settings: every control reached with Tab shows whole with its ring', async () => {
    const { page, context } = await openAtView(
      env,
      'settings',
      viewResponses({
        get_config_directories: {
          ok: ['codex', 'claude', 'gemini'].map((provider) => ({ provider, path: `/home/ada/.${provider}`, source: 'default', envVar: null })),
        },
      }),
      { viewport: SMALL },
    );
    await page.locator('[data-provider=gemini] input').waitFor();
    await page.locator('nav [data-view=settings]').focus();
    const cut = [];
    for (let i = 0; i < 60; i += 1) {
      await page.keyboard.press('Tab');
      // The view's own scroll follows the focus in the next frame.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      cut.push(...(await cutControls(page)));
      if ((await focused(page)).label === '退出登录') break;
    }
    assert.equal((await focused(page)).label, '退出登录', 'Tab reached the end of the view');
    assert.deepEqual(cut, []);
    await context.close();
  });

  it('the new-connection dialog: its controls and their rings stay clear of its scrolling edges', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses(), { viewport: SMALL });
    await page.locator('.view-header').getByRole('button', { name: '新建连接' }).click();
    await page.locator('select[name=reasoningEffort]').waitFor();
    const body = page.locator('[role=dialog] .dialog-body');
    assert.equal(await body.evaluate((b) => b.scrollHeight > b.clientHeight), true, 'the dialog scrolls at this size');
    const edges = await body.evaluate((b) => {
      const area = b.getBoundingClientRect();
      const right = area.left + b.clientLeft + b.clientWidth;
      const left = area.left + b.clientLeft;
      return [...b.querySelectorAll('button, input, select')]
        .filter((c) => c.getClientRects().length > 0)
        .map((c) => ({ name: c.getAttribute('name') || c.textContent.trim(), left: c.getBoundingClientRect().left - left, right: right - c.getBoundingClientRect().right }));
    });
    // Room for a ring (4 px) on the left, and on the right also for a scroll bar drawn over the content.
    assert.deepEqual(edges.filter((e) => e.left < 4 || e.right < 12), []);
    await context.close();
  });
});

describe('the new-connection dialog over another view', () => {
  it('opens over 设置 from the sidebar and leaves the user there', async () => {
    const { page, context } = await openAtView(env, 'settings', viewResponses());
    const opener = page.locator('.sidebar').getByRole('button', { name: '新建连接' });
    await opener.focus();
    await page.keyboard.press('Enter');
    await page.locator('select[name=model]').waitFor();
    assert.equal(await page.locator('.view').getAttribute('data-view'), 'settings', 'the view behind is still 设置');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.view').getAttribute('data-view'), 'settings');
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the focus is back on the opener');
    await context.close();
  });

  it('a connection made from 设置 is shown in 连接, filtered to its tool', async () => {
    const { page, context } = await openAtView(env, 'settings', viewResponses({ create_connection: { ok: richSnapshot() } }));
    await page.locator('.sidebar').getByRole('button', { name: '新建连接' }).click();
    await page.locator('select[name=model]').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: '创建连接' }).click();
    await page.locator('.view[data-view=connections]').waitFor();
    assert.equal(await page.getByRole('radio', { name: 'Codex' }).getAttribute('aria-checked'), 'true');
    await context.close();
  });
});
