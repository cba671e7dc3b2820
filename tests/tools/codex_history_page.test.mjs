// The history migration of the session view, clicked through the real page, on a Codex home where the
// real Codex CLI recorded two sessions under the provider "legacy" before its configuration moved to
// "custom" (codex_storage_run prepares it and runs this file offline, with the real `codex` on the
// search path). The preview changes nothing; a Codex that runs stops the migration before it writes;
// the migration makes the real Codex list both sessions under "custom"; the recovery point gives back
// every rollout byte, mode, time and thread row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton, makeHome, notice, waitInPage } from '../e2e/harness.mjs';
import { tearDown } from '../e2e/relay_stand_in.mjs';
import {
  codexListedProviders,
  historyState,
  rollouts,
  sessionMeta,
  startRelay,
  startCodexAppServer,
  startSignedIn,
  threadProviders,
  waitForCodex,
} from './codex_page.mjs';

const codexHome = process.env.ORVANE_HISTORY_CODEX_HOME;

test('old sessions of the real Codex are previewed, migrated and restored through the session view', async () => {
  assert.ok(codexHome, 'ORVANE_HISTORY_CODEX_HOME names the prepared Codex home');
  const recorded = rollouts(codexHome, 'sessions');
  assert.equal(recorded.size, 2, 'the real Codex recorded two sessions');
  for (const path of recorded.values()) assert.equal(sessionMeta(path).model_provider, 'legacy');
  assert.deepEqual(threadProviders(codexHome), ['legacy']);
  assert.deepEqual(await codexListedProviders(codexHome), [], 'under "custom" Codex lists none of them');
  const before = historyState(codexHome);

  const relay = await startRelay();
  const home = makeHome();
  let session;
  try {
    session = await startSignedIn(home, relay, codexHome);
    await session.execute('document.querySelector("nav [data-view=migration]").click();');
    const panel = '[data-testid=migration-panel]';
    await clickButton(session, panel, '检查旧会话');
    await waitInPage(session, `return document.querySelector('${panel} h3')?.innerText === '发现 2 个旧会话可以迁移';`);
    await session.click('.sessions-details summary');
    const details = await waitInPage(session, `const d = document.querySelector('.sessions-details');
      return d.open && d.innerText.includes('行需调整') && d.innerText;`);
    assert.match(details, /会话文件\s*2 \/ 2 · 2 条元数据/);
    // Codex keeps one thread row per session, in one database or more.
    const rows = Number(details.match(/(\d+) 行需调整/)[1]);
    assert.ok(rows >= 2, details);
    assert.match(details, new RegExp(`legacy\\s+JSONL 2 · SQLite ${rows}`));
    assert.equal(historyState(codexHome), before, 'the preview changed nothing');

    // A Codex that runs makes the migration stop before it writes anything.
    const codex = startCodexAppServer(codexHome);
    try {
      await waitForCodex(true);
      await clickButton(session, panel, '一键迁移旧会话');
      assert.match(
        await notice(session, '迁移失败，已停止写入'),
        /Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再执行迁移/,
      );
      assert.equal(historyState(codexHome), before, 'nothing was written while Codex ran');
    } finally {
      await codex.stop();
    }
    await clickButton(session, panel, '重新检查');
    await waitInPage(session, `return document.querySelector('${panel} h3')?.innerText === '发现 2 个旧会话可以迁移';`);
    await clickButton(session, panel, '一键迁移旧会话');
    assert.match(await notice(session, '会话归属迁移完成'), new RegExp(`更新 2 条会话元数据、${rows} 条索引；auth\\.json 未修改`));
    const migrated = rollouts(codexHome, 'sessions');
    assert.deepEqual([...migrated.keys()].sort(), [...recorded.keys()].sort());
    for (const path of migrated.values()) assert.equal(sessionMeta(path).model_provider, 'custom');
    assert.deepEqual(threadProviders(codexHome), ['custom']);
    assert.equal(readdirSync(join(home.dataDir, 'history-backups')).length, 1, 'one recovery point on disk');
    assert.deepEqual(await codexListedProviders(codexHome), ['custom', 'custom'], 'Codex lists both under "custom"');

    const points = '[data-testid=recovery-points]';
    const row = await waitInPage(session, `return document.querySelector('${points} .sessions-backups li')?.innerText;`);
    assert.match(row, /迁移到 统一会话列表/);
    assert.match(row, new RegExp(`2 个文件 · ${2 + rows} 条记录`));
    assert.match(await session.execute(`return document.querySelector('${points} .chip').innerText;`), /^1 \/ 5$/);
    await clickButton(session, points, '恢复');
    assert.match(await notice(session, '会话归属已恢复'), new RegExp(`恢复 2 条会话元数据、${rows} 条索引`));
    assert.equal(historyState(codexHome), before, 'every rollout byte, mode, time and thread row is back');
    assert.deepEqual(await codexListedProviders(codexHome), [], 'Codex again lists none of them under "custom"');
  } finally {
    await tearDown({ session, home, relay });
  }
});
