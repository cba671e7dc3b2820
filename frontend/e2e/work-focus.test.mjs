// A control that starts work keeps the keyboard focus while the work runs, and afterwards the focus is
// on it again or, when it went away with the work's answer, next to where it stood; controls waiting
// for that work stay where Tab reaches them. Each case presses Enter and reads document.activeElement
// during the work and after it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { richSnapshot, viewResponses } from './connection-fixtures.mjs';
import { quotaSnapshot, window as quotaWindow } from './quota-fixtures.mjs';
import { openAtView, settle } from './page-helpers.mjs';
import { HISTORY_BACKUP } from './sessions-fixtures.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

/** The focused element: its text, whether it is busy, and the closest element carrying `marker` (an attribute). */
const focused = (page, marker) =>
  page.evaluate((m) => {
    const el = document.activeElement;
    return {
      text: el === document.body ? '(page)' : el.textContent.trim(),
      busy: el.getAttribute('aria-busy') === 'true',
      within: el.closest(`[${m}]`)?.getAttribute(m) ?? null,
    };
  }, marker);

/** Waits until the focus is off the page's body (the focus rescue moves it in the frame after a change). */
const focusSettled = (page) => page.waitForFunction(() => document.activeElement && document.activeElement !== document.body);

const SAFETY = { id: 'b3', provider: 'claude', connectionId: null, connectionName: '切换前配置', createdAt: '2026-03-03T10:00:00Z', fileCount: 1 };
const RESTORED = {
  restoredFiles: ['~/.claude/settings.json'], restartHint: '重启 Claude Code 后生效', provider: 'claude',
  activatedAt: '2026-03-03T10:00:01Z', safetyBackup: SAFETY, providerStatus: null,
};

describe('a control that starts work keeps the focus', () => {
  it('恢复 keeps it while the restore runs and has it again when done, with the history prompt shown above', async () => {
    const reloaded = richSnapshot({ backups: [SAFETY, ...richSnapshot().backups] });
    const { page, context } = await openAtView(
      env,
      'backups',
      viewResponses({ restore_backup: { deferred: true }, get_dashboard_snapshot: [{ ok: richSnapshot() }, { ok: reloaded }] }),
    );
    // The prompt after a Codex switch puts a banner with its own buttons at the top of the view.
    await page.evaluate(() => window.__fake.emit('zelk://codex-switched', 'custom'));
    await page.getByTestId('history-prompt').waitFor();

    await page.locator('[data-backup=b1]').getByRole('button', { name: '恢复' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-backup=b1]').getByRole('button', { name: '正在恢复…' }).waitFor();
    assert.deepEqual(await focused(page, 'data-backup'), { text: '正在恢复…', busy: true, within: 'b1' }, 'while it runs');
    // The other rows wait, where Tab still reaches them.
    const other = page.locator('[data-backup=b2]').getByRole('button', { name: '恢复' });
    assert.equal(await other.getAttribute('aria-disabled'), 'true');
    assert.equal(await other.evaluate((b) => b.disabled), false);

    await page.keyboard.press('Enter');
    await settle(page, 'restore_backup', { ok: RESTORED });
    await page.locator('[data-backup=b3]').waitFor();
    await page.locator('[data-backup=b1]').getByRole('button', { name: '恢复', exact: true }).waitFor();
    assert.deepEqual(await focused(page, 'data-backup'), { text: '恢复', busy: false, within: 'b1' }, 'when it is done');
    assert.equal((await calls(page, 'restore_backup')).length, 1, 'Enter on the running 恢复 did nothing');
    assert.equal(await page.getByTestId('history-prompt').count(), 1, 'the prompt was not dismissed');

    // One more Enter restores that row again.
    await page.keyboard.press('Enter');
    await page.locator('[data-backup=b1]').getByRole('button', { name: '正在恢复…' }).waitFor();
    assert.deepEqual((await calls(page, 'restore_backup')).map((c) => c.args.backupId), ['b1', 'b1']);
    await context.close();
  });

  it('立即备份 keeps it while the backup runs and after it', async () => {
    const { page, context } = await openAtView(env, 'backups', viewResponses({ create_config_backup: { deferred: true } }));
    const button = page.locator('.backup-tool[data-tool=claude]');
    await button.focus();
    await page.keyboard.press('Enter');
    await button.getByText('正在加密保存…').waitFor();
    assert.deepEqual(await focused(page, 'data-tool'), { text: 'CLClaude Code正在加密保存…', busy: true, within: 'claude' });
    // The other tools wait where Tab still reaches them.
    const codex = page.locator('.backup-tool[data-tool=codex]');
    assert.deepEqual(await codex.evaluate((b) => [b.disabled, b.getAttribute('aria-disabled')]), [false, 'true']);
    const entry = { id: 'b4', provider: 'claude', connectionId: null, connectionName: '手动备份', createdAt: '2026-03-03T10:00:00Z', fileCount: 1 };
    await settle(page, 'create_config_backup', { ok: entry });
    await button.getByText('立即备份').waitFor();
    assert.deepEqual(await focused(page, 'data-tool'), { text: 'CLClaude Code立即备份', busy: false, within: 'claude' });
    await context.close();
  });

  it('the session view\'s 恢复 keeps it while the history restore runs and after it', async () => {
    const { page, context } = await openAtView(
      env,
      'migration',
      signedInResponses({ list_codex_history_backups: { ok: [HISTORY_BACKUP] }, restore_codex_history: { deferred: true } }),
    );
    const restore = page.getByTestId('recovery-points').getByRole('button', { name: '恢复' });
    await restore.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-testid=recovery-points] [aria-busy=true]'));
    assert.deepEqual(await focused(page, 'data-testid'), { text: '恢复', busy: true, within: 'recovery-points' });
    // The check above waits, still reachable.
    const check = page.getByRole('button', { name: '检查旧会话' });
    assert.equal(await check.getAttribute('aria-disabled'), 'true');
    assert.equal(await check.evaluate((b) => b.disabled), false);
    await settle(page, 'restore_codex_history', {
      ok: { backupId: 'hb-1', restoredSessionFiles: 4, restoredSessionMetaRecords: 4, restoredSqliteRows: 3, restoredGlobalState: false },
    });
    await page.getByText('会话归属已恢复').waitFor();
    assert.deepEqual(await focused(page, 'data-testid'), { text: '恢复', busy: false, within: 'recovery-points' });
    await context.close();
  });

  it('启用 keeps it; once the switch answered, its card\'s 管理连接 has it, before the reload is back', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses({ activate_connection: { deferred: true } }));
    const card = page.locator('[data-connection=claude]');
    await card.getByRole('button', { name: '启用', exact: true }).focus();
    await page.keyboard.press('Enter');
    await card.getByRole('button', { name: '正在启用…' }).waitFor();
    assert.deepEqual(await focused(page, 'data-connection'), { text: '正在启用…', busy: true, within: 'claude' });
    // 管理连接 waits for the switch where Tab still reaches it.
    const manage = card.getByRole('button', { name: '管理连接' });
    assert.equal(await manage.getAttribute('aria-disabled'), 'true');
    assert.equal(await manage.evaluate((b) => b.disabled), false);

    await page.evaluate(() => (window.__fake.responses.get_dashboard_snapshot = { deferred: true }));
    await settle(page, 'activate_connection', {
      ok: {
        connectionId: 'claude', connectionName: '团队 Claude', provider: 'claude', backupId: 'b9', changedFiles: ['.claude/settings.json'],
        restartHint: '请重启 Claude Code 使配置生效', activatedAt: new Date().toISOString(), providerStatus: null,
      },
    });
    await card.getByText('正在使用').waitFor();
    await focusSettled(page);
    assert.deepEqual(await focused(page, 'data-connection'), { text: '管理连接', busy: false, within: 'claude' }, 'while the reload runs');
    await settle(page, 'get_dashboard_snapshot', { ok: richSnapshot() });
    await context.close();
  });

  it('the popover\'s 确认 keeps it while the reset runs, and 取消 waits where Tab reaches it', async () => {
    const one = () => quotaSnapshot({ subscriptions: [quotaSnapshot().subscriptions[0]] });
    const reset = one();
    reset.subscriptions[0].daily = quotaWindow(0, 0, 20, 86400);
    const { page, context } = await openPage(env, {
      label: 'menubar',
      viewport: { width: 356, height: 428 },
      responses: {
        get_dashboard_snapshot: { ok: one() },
        get_tray_quota_source: { ok: 'codex' },
        query_usage_stats: { err: '离线' },
        hide_tray_popover: { ok: null },
        use_subscription_reset_card: { deferred: true },
      },
    });
    await page.waitForSelector('[data-testid=app-ready][data-state=quota]');
    await page.getByRole('button', { name: '使用' }).click();
    await page.getByRole('button', { name: '确认' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: '处理中' }).waitFor();
    assert.deepEqual(await focused(page, 'data-testid'), { text: '处理中', busy: true, within: 'tray-confirm' });
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focused(page, 'data-testid'), { text: '取消', busy: false, within: 'tray-confirm' });
    await page.keyboard.press('Enter');
    assert.equal(await page.getByTestId('tray-confirm').count(), 1, 'the confirmation stays while the reset runs');
    await settle(page, 'use_subscription_reset_card', { ok: reset });
    await page.getByTestId('tray-feedback').getByText('额度已重置').waitFor();
    await focusSettled(page);
    await context.close();
  });
});
