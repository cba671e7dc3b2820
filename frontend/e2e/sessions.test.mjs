// The session view's history migration against the fake bridge: when the migrate button may be
// pressed (changes, locked files, the risk tick), the migrate and restore calls and their notices.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { viewOpener } from './page-helpers.mjs';
import { HISTORY_BACKUP, historyPreview } from './sessions-fixtures.mjs';

const openView = viewOpener();
async function openSessions(responses) {
  const opened = await openView('migration', signedInResponses(responses));
  await opened.page.getByTestId('history-migration').waitFor();
  return opened;
}

const migrateButton = (page) => page.getByTestId('migration-panel').locator('button.primary');

describe('history migration', () => {
  it('enables migrating only with changes, no locked files and the tick when risky', async () => {
    const cases = [
      ['plain changes', historyPreview(), null, true],
      ['locked files, ticked', historyPreview({ skippedLockedFiles: ['.codex/sessions/a.jsonl'], encryptedContentFiles: 2 }), true, false],
      ['locked files, no risk', historyPreview({ skippedLockedFiles: ['.codex/sessions/a.jsonl'] }), null, false],
      ['encrypted, not ticked', historyPreview({ encryptedContentFiles: 2 }), false, false],
      ['encrypted, ticked', historyPreview({ encryptedContentFiles: 2 }), true, true],
      ['several sources, ticked', historyPreview({ sourceProviders: [{ provider: 'openai', sessionMetaRecords: 2, sqliteRows: 1 }, { provider: 'zelk_desktop', sessionMetaRecords: 2, sqliteRows: 2 }] }), true, true],
      ['nothing to change', historyPreview({ sessionFilesToChange: 0, sessionMetaRecordsToChange: 0, sqliteRowsToChange: 0, globalStateWillChange: false, sourceProviders: [] }), null, false],
    ];
    const { page, context } = await openSessions({ preview_codex_history_migration: { ok: cases[0][1] } });
    for (const [name, preview, tick, enabled] of cases) {
      await page.evaluate((ok) => (window.__fake.responses.preview_codex_history_migration = { ok }), preview);
      const check = page.getByTestId('migration-panel').getByRole('button', { name: /检查旧会话|重新检查/ });
      await check.click();
      // The check has answered once no button says it is busy and the buttons are enabled again.
      await page.waitForFunction(() => !document.querySelector('[data-testid=migration-panel] [aria-busy=true]') && (!document.querySelector('[data-testid=migration-panel] button[disabled]') || document.querySelector('[data-testid=migration-panel] .button.secondary:not([disabled])')));
      const box = page.getByTestId('migration-panel').locator('input[type=checkbox]');
      if (tick === null) assert.equal(await box.count(), 0, `${name}: no acknowledgement`);
      else {
        assert.equal(await box.isChecked(), false, `${name}: a new preview clears the tick`);
        if (tick) await box.check();
      }
      assert.equal(await migrateButton(page).isEnabled(), enabled, name);
    }
    assert.equal(await migrateButton(page).innerText(), '无需迁移');
    const text = await page.getByTestId('migration-panel').innerText();
    assert.ok(text.includes('旧会话已经在同一个列表中'));
    await context.close();
  });

  it('migrates with the token and the tick, reloads the recovery points and restores one', async () => {
    const { page, context } = await openSessions({
      preview_codex_history_migration: { ok: historyPreview({ encryptedContentFiles: 1 }) },
      migrate_codex_history: { ok: { targetProvider: 'custom', changedSessionFiles: 4, changedSessionMetaRecords: 4, changedSqliteRows: 3, changedGlobalState: true, backup: HISTORY_BACKUP, warnings: [] } },
      list_codex_history_backups: { ok: [] },
      restore_codex_history: { ok: { backupId: 'hb-1', restoredSessionFiles: 4, restoredSessionMetaRecords: 4, restoredSqliteRows: 3, restoredGlobalState: false } },
    });
    await page.getByTestId('recovery-points').getByText('还没有恢复点').waitFor();
    await page.evaluate((ok) => (window.__fake.responses.list_codex_history_backups = { ok }), [HISTORY_BACKUP]);
    await page.getByRole('button', { name: '检查旧会话' }).click();
    await page.getByText('发现 4 个旧会话可以迁移').waitFor();
    await page.getByText('我了解其中有 1 个加密会话').click();
    await page.getByRole('button', { name: '一键迁移旧会话' }).click();
    await page.getByText('会话归属迁移完成').waitFor();
    assert.deepEqual((await calls(page, 'migrate_codex_history')).at(-1).args, {
      targetProvider: 'custom', snapshotToken: 'a'.repeat(64), acknowledgeMigrationRisks: true,
    });
    assert.ok((await page.getByTestId('notice').first().innerText()).includes('更新 4 条会话元数据、3 条索引及工作区路径；auth.json 未修改'));
    const points = page.getByTestId('recovery-points');
    await points.getByText('迁移到 统一会话列表').waitFor();
    assert.ok((await points.innerText()).includes('1 / 5'));
    assert.ok((await points.innerText()).includes('4 个文件 · 7 条记录'));
    await page.getByRole('button', { name: '检查旧会话' }).waitFor();

    await points.getByRole('button', { name: '恢复' }).click();
    await page.getByText('会话归属已恢复').waitFor();
    assert.deepEqual((await calls(page, 'restore_codex_history')).at(-1).args, { backupId: 'hb-1' });

    await page.evaluate(() => (window.__fake.responses.migrate_codex_history = { err: 'Codex 会话数据在预览后发生变化；为避免覆盖新对话，请重新扫描并确认' }));
    await page.getByRole('button', { name: '检查旧会话' }).click();
    await page.getByText('我了解其中有 1 个加密会话').click();
    await page.getByRole('button', { name: '一键迁移旧会话' }).click();
    await page.getByText('迁移失败，已停止写入').waitFor();
    await context.close();
  });
});
