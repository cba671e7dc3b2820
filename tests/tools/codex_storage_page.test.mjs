// The conversation and storage manager of the session view, clicked through the real page, on a Codex
// home whose three sessions the real Codex CLI recorded (codex_storage_run prepares it and runs this
// file offline, with the real `codex` on the search path). The application finds that program and
// runs its session commands; after each step the rollout files, the thread rows, the inventory and
// the page must agree, and a Codex that runs makes the application refuse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { clickButton, makeHome, notice, waitInPage } from '../e2e/harness.mjs';
import { tearDown } from '../e2e/relay_stand_in.mjs';
import {
  bytesBelow,
  rollouts,
  startCodexAppServer,
  startRelay,
  startSignedIn,
  threadArchiveStates,
  waitForCodex,
} from './codex_page.mjs';

const codexHome = process.env.ORVANE_STORAGE_CODEX_HOME;
const RUNNING = 'Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话';

test('sessions of the real Codex are archived, restored and deleted, and its logs cleaned, through the page', async () => {
  assert.ok(codexHome, 'ORVANE_STORAGE_CODEX_HOME names the prepared Codex home');
  const active = () => rollouts(codexHome, 'sessions');
  const archived = () => rollouts(codexHome, 'archived_sessions');
  const recorded = [...active().keys()].sort();
  assert.equal(recorded.length, 3, 'the real Codex recorded three sessions');
  const [a, b, c] = recorded;
  const config = readFileSync(join(codexHome, 'config.toml'), 'utf8');

  const relay = await startRelay();
  const home = makeHome();
  let session;
  try {
    session = await startSignedIn(home, relay, codexHome);
    const sessionsPanel = '[data-testid=storage-sessions]';
    const pageText = (css) => session.execute('return document.querySelector(arguments[0])?.innerText ?? null;', [css]);
    const statusIs = (title) =>
      waitInPage(session, `return document.querySelector('[data-testid=storage-status] strong')?.innerText === arguments[0];`, [title]);
    const select = async (ids) => {
      for (const id of ids) await session.click(`[data-session-id="${id}"] input[type=checkbox]`);
      await waitInPage(session, `return document.querySelector('[data-testid=session-footer]').innerText.includes(arguments[0]);`, [
        `已选择 ${ids.length} 个`,
      ]);
    };
    // After each step the disk, the thread rows, the inventory and the page agree: id → archived.
    const agree = async (expected) => {
      const onDisk = Object.fromEntries([
        ...[...active().keys()].map((id) => [id, false]),
        ...[...archived().keys()].map((id) => [id, true]),
      ]);
      assert.deepEqual(onDisk, expected, 'rollout files');
      assert.deepEqual(threadArchiveStates(codexHome), expected, 'thread rows');
      const answer = await session.invoke('scan_codex_storage');
      assert.equal(answer.ok, true, JSON.stringify(answer));
      const inventory = answer.value;
      assert.deepEqual(Object.fromEntries(inventory.sessions.map((s) => [s.id, s.archived])), expected, 'inventory');
      assert.equal(inventory.activeBytes, bytesBelow(codexHome, 'sessions'));
      assert.equal(inventory.archivedBytes, bytesBelow(codexHome, 'archived_sessions'));
      // The page lists the same sessions, each tagged "当前" or "已归档", once its own new scan is in.
      const shown = Object.fromEntries(Object.entries(expected).map(([id, isArchived]) => [id, isArchived ? '已归档' : '当前']));
      await waitInPage(
        session,
        `const rows = [...document.querySelectorAll('[data-testid=session-list] li')];
         const want = JSON.parse(arguments[0]);
         return rows.length === Object.keys(want).length &&
           rows.every((li) => want[li.dataset.sessionId] === li.querySelector('.tag').innerText);`,
        [JSON.stringify(shown)],
      );
      const counts = Object.values(expected);
      const metrics = await pageText('[data-testid=storage-metrics]');
      assert.match(metrics, new RegExp(`当前会话[\\s\\S]*${counts.filter((x) => !x).length} 个[\\s\\S]*已归档会话[\\s\\S]*${counts.filter(Boolean).length} 个`));
      return inventory;
    };

    // Opening the manager scans once; the real CLI is found and nothing of Codex runs.
    await session.execute('document.querySelector("nav [data-view=migration]").click();');
    await clickButton(session, '[data-tool=storage]', '打开');
    await statusIs('写操作条件已满足');
    assert.match(await pageText('[data-testid=storage-status]'), /会话操作将调用官方 CLI · .*0\.172\.0/);
    // The list starts with sessions older than 90 days; these were recorded just now.
    assert.match(await pageText('[data-testid=session-footer]'), /找到 0 个/);
    await session.click('select[aria-label=更新时间] option[value="0"]');
    let inventory = await agree({ [a]: false, [b]: false, [c]: false });
    for (const s of inventory.sessions) {
      assert.match(s.title, /storage check/, `title of ${s.id} comes from the thread`);
      assert.ok(s.projectPath.endsWith('/project'), s.projectPath);
      assert.equal(s.sizeBytes, statSync(active().get(s.id)).size);
    }
    assert.deepEqual(inventory.warnings, []);
    assert.match(await pageText('[data-testid=session-footer]'), /找到 3 个/);

    // A Codex started after the scan: the archive is refused and nothing moves.
    await select([a]);
    const codex = startCodexAppServer(codexHome);
    try {
      await waitForCodex(true);
      await clickButton(session, sessionsPanel, '归档 1');
      assert.match(await notice(session, '会话管理失败'), new RegExp(RUNNING));
      await agree({ [a]: false, [b]: false, [c]: false });
      // A new scan sees it: the page only lets the user look.
      await clickButton(session, '[data-testid=storage-overview]', '重新扫描');
      await statusIs('Codex 正在运行：目前仅允许查看');
      await select([a]);
      const disabled = await session.execute(`return [...document.querySelectorAll('${sessionsPanel} button')]
        .filter((b) => /^(归档|恢复|永久删除) /.test(b.innerText.trim())).map((b) => b.disabled);`);
      assert.deepEqual(disabled, [true, true, true]);
    } finally {
      await codex.stop();
    }
    await clickButton(session, '[data-testid=storage-overview]', '重新扫描');
    await statusIs('写操作条件已满足');

    // Archive two.
    await select([a, b]);
    await clickButton(session, sessionsPanel, '归档 2');
    assert.match(await notice(session, '已处理 2 个会话'), /归档完成/);
    inventory = await agree({ [a]: true, [b]: true, [c]: false });
    assert.ok(inventory.archivedBytes > 0);

    // Archived behind the page's back by the CLI itself: the page's archive fails for it.
    const cli = spawnSync('codex', ['archive', c], {
      env: { HOME: dirname(codexHome), CODEX_HOME: codexHome, PATH: process.env.PATH, LANG: 'C.UTF-8', TERM: 'dumb' },
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(cli.status, 0, cli.stderr);
    await select([c]);
    await clickButton(session, sessionsPanel, '归档 1');
    assert.match(await notice(session, '成功 0 个，失败 1 个'), /归档完成[\s\S]*会话不存在或已经归档，请重新扫描/);
    await agree({ [a]: true, [b]: true, [c]: true });

    // Restore one from the archive.
    await select([a]);
    await clickButton(session, sessionsPanel, '恢复 1');
    assert.match(await notice(session, '已处理 1 个会话'), /恢复归档完成/);
    await agree({ [a]: false, [b]: true, [c]: true });

    // Delete two for good, only after the tick in the confirmation.
    await select([b, c]);
    await clickButton(session, sessionsPanel, '永久删除 2');
    const dialog = '[role=dialog]';
    await waitInPage(session, `return document.querySelector('${dialog} h2')?.innerText === '永久删除 2 个会话？';`);
    assert.equal(await session.execute(`return [...document.querySelectorAll('${dialog} button')].find((b) => b.innerText.trim() === '确认永久删除').disabled;`), true);
    assert.match(await pageText(dialog), /我理解这不是归档，删除后无法恢复/);
    await session.click(`${dialog} .sessions-ack input[type=checkbox]`);
    await clickButton(session, dialog, '确认永久删除');
    assert.match(await notice(session, '已处理 2 个会话'), /永久删除完成/);
    inventory = await agree({ [a]: false });

    // The log database the CLI wrote is a whitelisted cache target; cleaning it leaves the rest alone.
    const logs = inventory.cacheTargets.find((t) => t.id === 'runtime-logs');
    assert.ok(logs.sizeBytes > 0 && existsSync(join(codexHome, 'logs_2.sqlite')), JSON.stringify(inventory.cacheTargets));
    await session.click('[data-target-id=runtime-logs] input[type=checkbox]');
    const cacheButton = await waitInPage(session, `return [...document.querySelectorAll('[data-testid=storage-cache] button')]
      .map((b) => b.innerText.trim()).find((t) => t.startsWith('清理所选 ') && t !== '清理所选 0 B');`);
    await clickButton(session, '[data-testid=storage-cache]', cacheButton);
    const size = cacheButton.slice('清理所选 '.length);
    await waitInPage(session, `return document.querySelector('${dialog} h2')?.innerText === arguments[0];`, [`清理 1 项，共约 ${size}？`]);
    assert.match(await pageText(dialog), /我确认 Codex 已退出，并同意永久清理所选数据/);
    await session.click(`${dialog} .sessions-ack input[type=checkbox]`);
    await clickButton(session, dialog, '确认清理');
    assert.match(await notice(session, '缓存清理完成'), new RegExp(`释放 ${size}；登录信息与配置未改动`));
    for (const name of ['logs_2.sqlite', 'logs_2.sqlite-wal', 'logs_2.sqlite-shm']) assert.ok(!existsSync(join(codexHome, name)), name);
    inventory = await agree({ [a]: false });
    assert.equal(inventory.cacheTargets.find((t) => t.id === 'runtime-logs').sizeBytes, 0);
    assert.equal(readFileSync(join(codexHome, 'config.toml'), 'utf8'), config, 'the configuration is untouched');
  } finally {
    await tearDown({ session, home, relay });
  }
});
