// The backups view against the fake bridge: a backup now goes first in the list, a restore reloads
// and says how to take effect, and no backup or restore starts while another runs.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { richSnapshot, viewResponses } from './connection-fixtures.mjs';
import { noticeText, settle, viewOpener } from './page-helpers.mjs';

const openView = viewOpener();
const openBackups = (responses) => openView('backups', responses);
const rows = (page) => page.locator('[data-backup]').evaluateAll((r) => r.map((x) => x.dataset.backup));
const toolButton = (page, tool) => page.locator(`.backup-tool[data-tool=${tool}]`);

describe('backups view', () => {
  it('backs up one tool: every button waits, the entry goes first, the snapshot reloads quietly', async () => {
    const { page, context } = await openBackups(viewResponses({ create_config_backup: { deferred: true } }));
    assert.match(await page.locator('.view').innerText(), /2 个还原点[\s\S]*工作 Codex[\s\S]*Codex · 2 个配置文件/);
    await toolButton(page, 'gemini').click();
    await toolButton(page, 'gemini').getByText('正在加密保存…').waitFor();
    for (const tool of ['codex', 'claude', 'gemini']) assert.equal(await toolButton(page, tool).isDisabled(), true, tool);
    assert.equal(await page.getByRole('button', { name: '恢复' }).first().isDisabled(), true, 'no restore while a backup runs');
    assert.deepEqual((await calls(page, 'create_config_backup'))[0].args, { provider: 'gemini' });

    const entry = { id: 'b3', provider: 'gemini', connectionId: null, connectionName: '手动备份', createdAt: '2026-03-03T10:00:00Z', fileCount: 2 };
    await page.evaluate(() => (window.__fake.responses.get_dashboard_snapshot = { deferred: true }));
    await settle(page, 'create_config_backup', { ok: entry });
    assert.match(await noticeText(page, '当前配置已备份'), /当前配置已备份[\s\S]*备份已在本机加密保存，需要时可从下方恢复/);
    assert.deepEqual(await rows(page), ['b3', 'b2', 'b1'], 'shown before the reload answers');
    await page.getByText('3 个还原点').waitFor();
    await settle(page, 'get_dashboard_snapshot', { ok: richSnapshot({ backups: [entry] }) });
    await page.getByText('1 个还原点').waitFor();

    await page.evaluate(() => (window.__fake.responses.create_config_backup = { err: '本地文件操作失败：只读文件系统' }));
    await toolButton(page, 'codex').click();
    assert.match(await noticeText(page, '备份失败'), /只读文件系统/);
    await context.close();
  });

  it('restores a backup, and no backup starts while the restore runs', async () => {
    const { page, context } = await openBackups(viewResponses({ restore_backup: { deferred: true } }));
    const row = page.locator('[data-backup=b1]');
    await row.getByRole('button', { name: '恢复' }).click();
    await row.getByRole('button', { name: '正在恢复…' }).waitFor();
    for (const tool of ['codex', 'claude', 'gemini']) assert.equal(await toolButton(page, tool).isDisabled(), true, tool);
    assert.deepEqual((await calls(page, 'restore_backup'))[0].args, { backupId: 'b1' });
    const reloads = (await calls(page, 'get_dashboard_snapshot')).length;
    const safety = { id: 'b5', provider: 'claude', connectionId: null, connectionName: '切换前配置', createdAt: '2026-03-04T10:00:00Z', fileCount: 1 };
    await settle(page, 'restore_backup', {
      ok: {
        restoredFiles: ['~/.claude/settings.json'], restartHint: '重启 Claude Code 后生效', provider: 'claude',
        activatedAt: '2026-03-04T10:00:01Z', safetyBackup: safety, providerStatus: null,
      },
    });
    assert.match(await noticeText(page, '配置已恢复'), /配置已恢复[\s\S]*重启 Claude Code 后生效/);
    assert.equal((await calls(page, 'get_dashboard_snapshot')).length, reloads + 1);

    await row.getByRole('button', { name: '恢复' }).click();
    await settle(page, 'restore_backup', { err: '备份已损坏' });
    assert.match(await noticeText(page, '恢复失败'), /恢复失败[\s\S]*备份已损坏/);
    await context.close();
  });

  it('shows a backup of a tool this version does not know by its text and neutral mark, its restore disabled with the reason', async () => {
    const future = { id: 'b9', provider: 'future_tool', connectionId: null, connectionName: '新版备份', createdAt: '2026-03-05T08:00:00Z', fileCount: 3 };
    const snap = richSnapshot({ backups: [future, ...richSnapshot().backups] });
    const refusal = '备份 Provider“future_tool”无法识别，不能恢复';
    const { page, context } = await openBackups(viewResponses({ get_dashboard_snapshot: { ok: snap } }));
    assert.deepEqual(await rows(page), ['b9', 'b2', 'b1']);
    const row = page.locator('[data-backup=b9]');
    assert.match(await row.innerText(), /新版备份[\s\S]*future_tool · 3 个配置文件/);
    assert.doesNotMatch(await row.innerText(), /Codex/);
    const mark = row.locator('.tool-mark');
    assert.equal(await mark.innerText(), '?');
    assert.equal(await mark.getAttribute('data-tool-mark'), 'unknown');
    assert.equal(await page.locator('[data-backup=b2] .tool-mark').getAttribute('data-tool-mark'), 'codex');

    // The reason is on the row and on the button, which offers nothing the back end would refuse.
    const button = row.getByRole('button', { name: '恢复' });
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute('title'), refusal);
    assert.equal((await row.locator('.backup-refusal').innerText()).trim(), refusal);
    await button.click({ force: true });
    assert.deepEqual(await calls(page, 'restore_backup'), []);
    // A known tool's backup beside it still restores.
    assert.equal(await page.locator('[data-backup=b2]').getByRole('button', { name: '恢复' }).isDisabled(), false);
    assert.equal(await page.locator('[data-backup=b2] .backup-refusal').count(), 0);
    await context.close();
  });

  it('says so when there are no backups', async () => {
    const { page, context } = await openBackups(viewResponses({ get_dashboard_snapshot: { ok: richSnapshot({ backups: [] }) } }));
    assert.match(await page.locator('.view').innerText(), /0 个还原点[\s\S]*还没有配置备份[\s\S]*可以在上方立即备份，切换连接时也会自动创建。/);
    await context.close();
  });
});
