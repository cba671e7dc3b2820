// When the snapshot cannot be read after a change (the relay out of reach: the snapshot fails as a
// whole without it), the views show what the switch or restore answered instead of the old state, the
// window says that the refresh failed and why, and it reads again by itself until a reading succeeds.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { richSnapshot, runtime, viewResponses } from './connection-fixtures.mjs';
import { noticeText, settle, viewOpener } from './page-helpers.mjs';

const openView = viewOpener();
const OFFLINE = '网络请求失败：error sending request for url (http://127.0.0.1:8787/api/v1/user/profile)';
const banner = (page) => page.getByTestId('refresh-failure');
const card = (page, id) => page.locator(`[data-connection="${id}"]`);

const officialStatus = () =>
  runtime('codex', { mode: 'official', activeConnectionId: 'official:codex', officialAccountDetected: true, configPath: '~/.codex/config.toml' });

const toOfficial = () => ({
  connectionId: 'official:codex', connectionName: 'OpenAI Official', provider: 'codex', backupId: 'b7',
  changedFiles: ['.codex/config.toml'], restartHint: '请重启 Codex 使配置生效', activatedAt: new Date().toISOString(),
  providerStatus: officialStatus(),
});

/** Answers the snapshot reads from now on with `answer`. */
const snapshotAnswers = (page, answer) => page.evaluate((a) => (window.__fake.responses.get_dashboard_snapshot = a), answer);

describe('a change the snapshot cannot follow', () => {
  it('切回官方 shows the switch on the cards and the overview, says the refresh failed, and reads again until it can', async () => {
    const { page, context } = await openView('connections', viewResponses({ activate_connection: { deferred: true } }));
    await card(page, 'official:codex').getByRole('button', { name: '切回官方' }).click();
    await snapshotAnswers(page, { err: OFFLINE });
    await settle(page, 'activate_connection', { ok: toOfficial() });
    assert.match(await noticeText(page, '已切回 Codex 官方账号'), /请重启 Codex 使配置生效/);

    // The switch, not the old snapshot: the official login is current, the managed connection is not.
    await card(page, 'official:codex').getByText('正在使用').waitFor();
    assert.match(await card(page, 'official:codex').innerText(), /当前/);
    assert.doesNotMatch(await card(page, 'work').innerText(), /当前|正在使用/);
    await card(page, 'work').getByRole('button', { name: '启用', exact: true }).waitFor();
    assert.equal(await card(page, 'official:codex').getByRole('button', { name: '切回官方' }).count(), 0);
    // The Codex profile warning belonged to the replaced file.
    assert.equal(await page.getByText('Codex · Profile 覆盖冲突').count(), 0);

    // Said, to the eye and to a screen reader.
    await banner(page).waitFor();
    assert.equal(await banner(page).getAttribute('role'), 'alert');
    assert.match(await banner(page).innerText(), new RegExp(`刷新失败：${OFFLINE.replace(/[()?.]/g, '\\$&')}`));

    await page.click('nav [data-view=overview]');
    const recent = page.locator('.view').getByText('最近切换').locator('..');
    assert.match(await recent.innerText(), /刚刚/);
    await banner(page).waitFor();

    // It keeps trying: on its own after a pause, and at once when the window gets the focus back.
    const reads = (await calls(page, 'get_dashboard_snapshot')).length;
    await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === 'get_dashboard_snapshot').length > n, reads, { timeout: 15000 });
    assert.equal(await banner(page).count(), 1, 'still failing');
    const after = richSnapshot({
      connections: richSnapshot().connections.map((c) =>
        c.provider !== 'codex' ? c : { ...c, state: c.id === 'official:codex' ? 'active' : 'ready' }),
      providerStatuses: [officialStatus(), ...richSnapshot().providerStatuses.slice(1)],
    });
    await snapshotAnswers(page, { ok: after });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await banner(page).waitFor({ state: 'detached' });
    await context.close();
  });

  it('立即重试 reads again at once and keeps the focus while it does', async () => {
    const { page, context } = await openView('connections', viewResponses({ activate_connection: { ok: toOfficial() } }));
    await snapshotAnswers(page, { err: OFFLINE });
    await card(page, 'official:codex').getByRole('button', { name: '切回官方' }).click();
    const retry = banner(page).getByRole('button', { name: '立即重试' });
    await retry.waitFor();
    await snapshotAnswers(page, { deferred: true });
    await retry.focus();
    await page.keyboard.press('Enter');
    await banner(page).getByRole('button', { name: '正在重试…' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), '正在重试…');
    await settle(page, 'get_dashboard_snapshot', { ok: richSnapshot() });
    await banner(page).waitFor({ state: 'detached' });
    await context.close();
  });

  it('恢复 lists its safety backup and shows the restored state when the snapshot cannot be read', async () => {
    const safety = { id: 'b3', provider: 'codex', connectionId: 'work', connectionName: '工作 Codex', createdAt: new Date().toISOString(), fileCount: 1 };
    const { page, context } = await openView('backups', viewResponses({
      restore_backup: {
        ok: {
          restoredFiles: ['.codex/config.toml'], restartHint: '请重启 Codex 使配置生效', provider: 'codex',
          activatedAt: new Date().toISOString(), safetyBackup: safety, providerStatus: runtime('codex', { mode: 'external' }),
        },
      },
    }));
    await snapshotAnswers(page, { err: OFFLINE });
    await page.locator('[data-backup=b2]').getByRole('button', { name: '恢复' }).click();
    await noticeText(page, '配置已恢复');
    await page.locator('[data-backup=b3]').waitFor();
    assert.match(await page.locator('.view').innerText(), /3 个还原点/);
    await banner(page).waitFor();
    await page.click('nav [data-view=connections]');
    // The restored files are another program's configuration: no Codex connection is current.
    assert.doesNotMatch(await card(page, 'work').innerText(), /当前|正在使用/);
    await context.close();
  });

  it('a failed menu-bar operation reads the snapshot again, and says so when that fails too', async () => {
    const { page, context } = await openView('connections', viewResponses());
    await snapshotAnswers(page, { err: OFFLINE });
    const reads = (await calls(page, 'get_dashboard_snapshot')).length;
    await page.evaluate((text) => window.__fake.emit('zelk://operation-error', text), OFFLINE);
    assert.match(await noticeText(page, '菜单栏操作失败'), /网络请求失败/);
    await banner(page).waitFor();
    assert.equal((await calls(page, 'get_dashboard_snapshot')).length, reads + 1);
    await context.close();
  });
});
