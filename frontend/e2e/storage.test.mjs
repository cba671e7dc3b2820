// The session view's conversation and storage manager against the fake bridge: filters, the listed page
// and its selection, the session and cache actions with their arguments and notices, and when writes are
// refused.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { settle, viewOpener } from './page-helpers.mjs';
import { historyPreview, storageInventory, storedSession } from './sessions-fixtures.mjs';

const openView = viewOpener();
async function openStorage(responses) {
  const opened = await openView('migration', signedInResponses(responses));
  const { page } = opened;
  await page.locator('[data-tool=storage]').getByRole('button', { name: '打开' }).click();
  await page.getByTestId('storage-sessions').waitFor();
  return opened;
}

const setResponse = (page, cmd, answer) =>
  page.evaluate(([c, a]) => (window.__fake.responses[c] = a), [cmd, answer]);
const footer = (page) => page.getByTestId('session-footer').innerText();
const rows = (page) => page.getByTestId('session-list').locator('li');
const row = (page, id) => page.locator(`[data-session-id="${id}"] input[type=checkbox]`);
const notice = async (page, title) => {
  const box = page.getByTestId('notice').filter({ hasText: title });
  await box.waitFor();
  return { text: await box.innerText(), tone: await box.getAttribute('role') };
};
const button = (page, name) => page.getByRole('button', { name, exact: true });

const RECENT = storedSession(1, 2, { title: '最近的对话' });
const OLD = storedSession(2, 120, { title: '旧的对话' });
const ARCHIVED = storedSession(3, 200, { title: '归档的对话', archived: true });

describe('conversation and storage manager', () => {
  it('scans once when first opened, hides recent sessions by default and acts on the selection', async () => {
    const inventory = storageInventory({ sessions: [RECENT, OLD, ARCHIVED] });
    const { page, context } = await openStorage({
      scan_codex_storage: { ok: inventory },
      manage_codex_sessions: { ok: { action: 'archive', succeededSessionIds: [RECENT.id], failures: [] } },
    });
    const text = await page.getByTestId('storage-manager').innerText();
    for (const part of ['写操作条件已满足', '会话操作将调用官方 CLI · codex-cli 0.50.0', '当前会话', '700 MB', '2 个', '已归档会话', '1 个', '可清理缓存 / 日志', '4 个安全目标']) {
      assert.ok(text.includes(part), part);
    }
    // Switching tools keeps the scan.
    await page.locator('[data-tool=migration]').getByRole('button', { name: '打开' }).click();
    await page.locator('[data-tool=storage]').getByRole('button', { name: '打开' }).click();
    assert.equal((await calls(page, 'scan_codex_storage')).length, 1);

    assert.equal(await page.getByLabel('更新时间').inputValue(), '90');
    assert.deepEqual(await rows(page).evaluateAll((items) => items.map((li) => li.dataset.sessionId)), [OLD.id, ARCHIVED.id]);
    assert.ok((await rows(page).first().innerText()).includes('当前'));
    assert.ok((await rows(page).nth(1).innerText()).includes('已归档'));
    await page.getByLabel('更新时间').selectOption({ label: '全部时间' });
    assert.equal(await rows(page).count(), 3);
    assert.equal(await footer(page), '找到 3 个\n已选择 0 个');

    await row(page, RECENT.id).check();
    await row(page, ARCHIVED.id).check();
    assert.ok((await footer(page)).includes('已选择 2 个'));
    for (const name of ['归档 1', '恢复 1', '永久删除 2']) assert.ok(await button(page, name).isEnabled(), name);

    await button(page, '归档 1').click();
    const archived = await notice(page, '归档完成');
    assert.ok(archived.text.includes('已处理 1 个会话'));
    assert.deepEqual((await calls(page, 'manage_codex_sessions')).at(-1).args, { sessionIds: [RECENT.id], action: 'archive', acknowledgePermanentDelete: false });
    assert.equal((await calls(page, 'scan_codex_storage')).length, 2);
    assert.ok((await footer(page)).includes('已选择 0 个'), 'a new scan clears the selection');

    await setResponse(page, 'manage_codex_sessions', { ok: { action: 'unarchive', succeededSessionIds: [], failures: [{ id: ARCHIVED.id, message: '会话不存在或当前未归档，请重新扫描' }] } });
    await row(page, ARCHIVED.id).check();
    await button(page, '恢复 1').click();
    const restored = await notice(page, '恢复归档完成');
    assert.equal(restored.tone, 'alert');
    assert.ok(restored.text.includes('成功 0 个，失败 1 个：会话不存在或当前未归档，请重新扫描'));

    await setResponse(page, 'manage_codex_sessions', { ok: { action: 'delete', succeededSessionIds: [OLD.id, ARCHIVED.id], failures: [] } });
    await setResponse(page, 'scan_codex_storage', { err: 'Codex 存储扫描任务异常结束：中断' });
    await row(page, OLD.id).check();
    await row(page, ARCHIVED.id).check();
    await button(page, '永久删除 2').click();
    const dialog = page.getByRole('dialog', { name: '永久删除会话' });
    assert.ok((await dialog.innerText()).includes('永久删除 2 个会话？'));
    assert.equal(await dialog.getByRole('button', { name: '确认永久删除' }).isEnabled(), false, 'the tick is required');
    await dialog.getByText('我理解这不是归档，删除后无法恢复').click();
    await dialog.getByRole('button', { name: '确认永久删除' }).click();
    const deleted = await notice(page, '永久删除完成');
    assert.ok(deleted.text.includes('已处理 2 个会话；结果清单刷新失败，请手动重新扫描'));
    assert.deepEqual((await calls(page, 'manage_codex_sessions')).at(-1).args, { sessionIds: [OLD.id, ARCHIVED.id], action: 'delete', acknowledgePermanentDelete: true });

    await setResponse(page, 'manage_codex_sessions', { err: 'Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话' });
    await row(page, OLD.id).check();
    await button(page, '归档 1').click();
    assert.ok((await notice(page, '会话管理失败')).text.includes('Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话'));

    await button(page, '重新扫描').click();
    assert.ok((await notice(page, 'Codex 存储扫描失败')).text.includes('Codex 存储扫描任务异常结束：中断'));
    await context.close();
  });

  it('cleans the chosen cache targets after the ticked confirmation and reports failures', async () => {
    const { page, context } = await openStorage({
      scan_codex_storage: { ok: storageInventory() },
      clean_codex_cache: { ok: { cleanedTargetIds: ['app-cache', 'runtime-logs'], reclaimedBytes: 65_011_712, failures: [] } },
    });
    const cache = page.getByTestId('storage-cache');
    const target = (id) => cache.locator(`[data-target-id="${id}"] input`);
    assert.equal(await target('plugin-temporary').isDisabled(), true, 'an empty target cannot be chosen');
    assert.equal(await button(page, '清理所选 0 B').isDisabled(), true);
    await target('app-cache').check();
    await target('runtime-logs').check();
    await button(page, '清理所选 62.0 MB').click();
    const dialog = page.getByRole('dialog', { name: '清理缓存' });
    assert.ok((await dialog.innerText()).includes('清理 2 项，共约 62.0 MB？'));
    assert.equal(await dialog.getByRole('button', { name: '确认清理' }).isEnabled(), false);
    await dialog.getByText('我确认 Codex 已退出，并同意永久清理所选数据').click();
    await dialog.getByRole('button', { name: '确认清理' }).click();
    const cleaned = await notice(page, '缓存清理完成');
    assert.ok(cleaned.text.includes('释放 62.0 MB；登录信息与配置未改动'));
    assert.deepEqual((await calls(page, 'clean_codex_cache')).at(-1).args, { targetIds: ['app-cache', 'runtime-logs'], acknowledgePermanentCleanup: true });
    assert.equal((await calls(page, 'scan_codex_storage')).length, 2);
    assert.equal(await target('app-cache').isChecked(), false, 'a new scan clears the cache choice');

    await setResponse(page, 'clean_codex_cache', { ok: { cleanedTargetIds: [], reclaimedBytes: 0, failures: [{ id: 'runtime-logs', message: '/home/ada/.codex/logs_2.sqlite: Permission denied' }] } });
    await setResponse(page, 'scan_codex_storage', { err: '中断' });
    await target('runtime-logs').check();
    await button(page, '清理所选 50.0 MB').click();
    await dialog.getByText('我确认 Codex 已退出，并同意永久清理所选数据').click();
    await dialog.getByRole('button', { name: '确认清理' }).click();
    const partial = await notice(page, '缓存清理部分完成');
    assert.equal(partial.tone, 'alert');
    assert.ok(partial.text.includes('已清理 0 项，失败 1 项：/home/ada/.codex/logs_2.sqlite: Permission denied；结果清单刷新失败，请手动重新扫描'));

    await setResponse(page, 'clean_codex_cache', { err: '已有 Codex 存储管理操作正在执行' });
    assert.equal(await target('runtime-logs').isChecked(), false, 'the choice is cleared even when the new scan fails');
    await target('runtime-logs').check();
    await button(page, '清理所选 50.0 MB').click();
    await dialog.getByText('我确认 Codex 已退出，并同意永久清理所选数据').click();
    await dialog.getByRole('button', { name: '确认清理' }).click();
    assert.ok((await notice(page, '缓存清理失败')).text.includes('已有 Codex 存储管理操作正在执行'));
    await context.close();
  });

  it('lists the first 100 of 150 matches and selects only those with 选择本页', async () => {
    const old = Array.from({ length: 150 }, (_, i) => storedSession(100 + i, 91 + i));
    const recent = [storedSession(1, 1), storedSession(2, 30), storedSession(3, 89)];
    const { page, context } = await openStorage({ scan_codex_storage: { ok: storageInventory({ sessions: [...recent, ...old] }) } });
    assert.equal(await rows(page).count(), 100);
    assert.equal(await footer(page), '找到 150 个，当前显示前 100 个\n已选择 0 个');
    await button(page, '选择本页').click();
    assert.equal(await footer(page), '找到 150 个，当前显示前 100 个\n已选择 100 个');
    const checked = await page.locator('[data-session-id] input:checked').evaluateAll((boxes) => boxes.map((b) => b.closest('li').dataset.sessionId));
    assert.deepEqual(checked, old.slice(0, 100).map((s) => s.id));
    assert.ok(await button(page, '永久删除 100').isEnabled());
    await button(page, '取消本页').click();
    assert.ok((await footer(page)).endsWith('已选择 0 个'));

    await button(page, '选择本页').click();
    await page.getByLabel('更新时间').selectOption({ label: '全部时间' });
    assert.equal(await footer(page), '找到 153 个，当前显示前 100 个\n已选择 0 个', 'a filter change clears the selection');
    assert.deepEqual(await rows(page).evaluateAll((items) => items.slice(0, 3).map((li) => li.dataset.sessionId)), recent.map((s) => s.id));
    await page.getByLabel('会话状态').selectOption({ label: '已归档' });
    assert.equal(await footer(page), '找到 0 个\n已选择 0 个');
    await context.close();
  });

  it('refuses writes while Codex runs, session actions without the CLI, and everything while an action runs', async () => {
    const sessions = [OLD, ARCHIVED];
    const { page, context } = await openStorage({ scan_codex_storage: { ok: storageInventory({ sessions, codexRunning: true }) } });
    assert.ok((await page.getByTestId('storage-status').innerText()).includes('Codex 正在运行：目前仅允许查看'));
    await row(page, OLD.id).check();
    await row(page, ARCHIVED.id).check();
    for (const name of ['归档 1', '恢复 1', '永久删除 2']) assert.equal(await button(page, name).isDisabled(), true, name);
    assert.equal(await page.locator('[data-target-id="app-cache"] input').isDisabled(), true);

    await setResponse(page, 'scan_codex_storage', { ok: storageInventory({ sessions, cliAvailable: false, cliVersion: null }) });
    await button(page, '重新扫描').click();
    await page.getByText('Codex 已退出；会话操作仍缺少 CLI').waitFor();
    await row(page, OLD.id).check();
    assert.equal(await button(page, '归档 1').isDisabled(), true);
    await page.locator('[data-target-id="app-cache"] input').check();
    assert.ok(await button(page, '清理所选 12.0 MB').isEnabled(), 'the cache can still be cleaned without the CLI');

    await setResponse(page, 'scan_codex_storage', { ok: storageInventory({ sessions }) });
    await button(page, '重新扫描').click();
    await page.getByText('写操作条件已满足').waitFor();
    await setResponse(page, 'manage_codex_sessions', { deferred: true });
    await row(page, OLD.id).check();
    await button(page, '归档 1').click();
    await row(page, ARCHIVED.id).check();
    for (const name of ['恢复 1', '永久删除 2', '重新扫描']) assert.equal(await button(page, name).isDisabled(), true, name);
    assert.equal(await page.locator('[data-target-id="app-cache"] input').isDisabled(), true);
    await settle(page, 'manage_codex_sessions', { ok: { action: 'archive', succeededSessionIds: [], failures: [] } });
    await notice(page, '归档完成');
    await context.close();
  });

  it('filters ten thousand sessions promptly on every keystroke', async (t) => {
    const sessions = Array.from({ length: 10_000 }, (_, i) =>
      storedSession(i + 1, 91 + (i % 700), { title: `项目 ${i % 10} 的第 ${i} 个对话`, projectPath: `/work/repo-${i % 37}`, archived: i % 9 === 0 }));
    const { page, context } = await openStorage({ scan_codex_storage: { ok: storageInventory({ sessions }) } });
    assert.ok((await footer(page)).startsWith('找到 10000 个，当前显示前 100 个'));
    await page.getByPlaceholder('搜索标题、项目路径或 ID').focus();
    const matching = (query) => sessions.filter((s) => `${s.title}\n${s.projectPath}\n${s.id}`.toLowerCase().includes(query.trim().toLowerCase())).length;
    let typed = '';
    let slowest = 0;
    for (const key of '第 77 个对话') {
      typed += key;
      const found = matching(typed);
      const started = Date.now();
      await page.keyboard.type(key);
      // The footer showing the new count is what the user waits for.
      await page.waitForFunction(
        ([value, prefix]) => document.querySelector('.storage-search').value === value
          && document.querySelector('[data-testid=session-footer]').innerText.startsWith(prefix),
        [typed, found > 100 ? `找到 ${found} 个，当前显示前 100 个` : `找到 ${found} 个\n`],
      );
      slowest = Math.max(slowest, Date.now() - started);
    }
    assert.equal(await rows(page).count(), 1);
    // Generous for a busy machine: a stall of a whole second per keystroke would be plainly visible.
    t.diagnostic(`slowest keystroke: ${slowest} ms`);
    assert.ok(slowest < 1000, `slowest keystroke took ${slowest} ms`);
    await context.close();
  });

  it('"检查旧会话" after a Codex switch shows the migration tool afresh even while the manager is open', async () => {
    const { page, context } = await openView('migration', signedInResponses({
      preview_codex_history_migration: { ok: historyPreview() },
      scan_codex_storage: { ok: storageInventory({ sessions: [OLD] }) },
    }));
    const panel = page.getByTestId('migration-panel');
    await panel.getByRole('button', { name: '检查旧会话' }).click();
    await panel.getByRole('button', { name: '重新检查' }).waitFor();
    await page.locator('[data-tool=storage]').getByRole('button', { name: '打开' }).click();
    await page.getByTestId('storage-sessions').waitFor();

    await page.evaluate(() => window.__fake.emit('zelk://codex-switched'));
    await page.getByTestId('history-prompt').getByRole('button', { name: '检查旧会话' }).click();
    await page.locator('[data-tool=migration][aria-current=true]').waitFor();
    assert.equal(await page.getByTestId('storage-manager').count(), 0, 'the manager no longer shows');
    // The preview from before the switch is gone: it described the sessions as they were.
    await panel.getByRole('button', { name: '检查旧会话' }).waitFor();
    assert.equal(await panel.getByRole('button', { name: '重新检查' }).count(), 0);
    await context.close();
  });
});
