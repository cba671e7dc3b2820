// The Codex storage commands of the real application on a Codex home whose sessions the real Codex
// CLI recorded (codex_storage_run prepares it and runs this file offline, with the real `codex` on
// the search path). The application finds that program and runs its session commands; the rollout
// files and the inventory must follow each step, and a Codex that runs makes it refuse.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, startSession } from '../e2e/harness.mjs';
import { bytesBelow, codexProcessRunning, rollouts, startCodexAppServer } from './codex_page.mjs';

const codexHome = process.env.ORVANE_STORAGE_CODEX_HOME;

test('sessions recorded by the real Codex are archived, unarchived and deleted through the page', async () => {
  assert.ok(codexHome, 'ORVANE_STORAGE_CODEX_HOME names the prepared Codex home');
  const active = () => rollouts(codexHome, 'sessions');
  const archived = () => rollouts(codexHome, 'archived_sessions');
  const recorded = [...active().keys()].sort();
  assert.equal(recorded.length, 3, 'the real Codex recorded three sessions');
  const [a, b, c] = recorded;

  const home = makeHome();
  const session = await startSession(home, { env: { CODEX_HOME: codexHome } });
  try {
    const invoke = async (cmd, args = {}) => {
      const answer = await session.invoke(cmd, args);
      assert.ok(answer.ok, `${cmd} failed: ${JSON.stringify(answer.value)}`);
      return answer.value;
    };
    const manage = (action, sessionIds, acknowledgePermanentDelete = false) =>
      invoke('manage_codex_sessions', { sessionIds, action, acknowledgePermanentDelete });
    const archivedIn = (inventory) => Object.fromEntries(inventory.sessions.map((s) => [s.id, s.archived]));

    let inventory = await invoke('scan_codex_storage');
    assert.equal(inventory.cliAvailable, true);
    assert.match(inventory.cliVersion, /0\.172\.0/);
    assert.equal(inventory.codexRunning, false);
    assert.deepEqual(inventory.sessions.map((s) => s.id).sort(), recorded);
    assert.deepEqual(archivedIn(inventory), { [a]: false, [b]: false, [c]: false });
    for (const s of inventory.sessions) {
      assert.match(s.title, /storage check/, `title of ${s.id} comes from the thread`);
      assert.ok(s.projectPath.endsWith('/project'), s.projectPath);
      assert.equal(s.sizeBytes, statSync(active().get(s.id)).size);
    }
    assert.equal(inventory.activeBytes, bytesBelow(codexHome, 'sessions'));
    assert.equal(inventory.archivedBytes, 0);
    assert.deepEqual(inventory.warnings, []);

    // While a Codex program runs, the inventory says so and nothing is changed.
    const running = startCodexAppServer(codexHome);
    try {
      await waitFor(codexProcessRunning);
      assert.equal((await invoke('scan_codex_storage')).codexRunning, true);
      assert.deepEqual(await session.invoke('manage_codex_sessions', { sessionIds: [a], action: 'archive', acknowledgePermanentDelete: false }), {
        ok: false,
        value: 'Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再管理会话',
      });
      assert.deepEqual([...active().keys()].sort(), recorded);
    } finally {
      await running.stop();
    }
    assert.equal((await invoke('scan_codex_storage')).codexRunning, false);

    // Archive two; archiving one of them again is that session's failure.
    let result = await manage('archive', [a, b.toUpperCase()]);
    assert.deepEqual(result, { action: 'archive', succeededSessionIds: [a, b], failures: [] });
    assert.deepEqual([...archived().keys()].sort(), [a, b]);
    assert.deepEqual([...active().keys()], [c]);
    inventory = await invoke('scan_codex_storage');
    assert.deepEqual(archivedIn(inventory), { [a]: true, [b]: true, [c]: false });
    assert.equal(inventory.archivedBytes, bytesBelow(codexHome, 'archived_sessions'));
    assert.ok(inventory.archivedBytes > 0);

    result = await manage('archive', [a, c]);
    assert.deepEqual(result.succeededSessionIds, [c]);
    assert.deepEqual(result.failures, [{ id: a, message: '会话不存在或已经归档，请重新扫描' }]);

    result = await manage('unarchive', [a]);
    assert.deepEqual(result, { action: 'unarchive', succeededSessionIds: [a], failures: [] });
    assert.ok(active().has(a));
    assert.ok(!archived().has(a));

    // Deleting needs the acknowledgement, then removes the files for good.
    const refused = await session.invoke('manage_codex_sessions', {
      sessionIds: [b],
      action: 'delete',
      acknowledgePermanentDelete: false,
    });
    assert.deepEqual(refused, { ok: false, value: '永久删除会话前必须明确确认；删除后无法从归档恢复' });
    result = await manage('delete', [b, c], true);
    assert.deepEqual(result, { action: 'delete', succeededSessionIds: [b, c], failures: [] });
    assert.ok(!archived().has(b) && !active().has(b));
    assert.ok(!archived().has(c));
    inventory = await invoke('scan_codex_storage');
    assert.deepEqual(archivedIn(inventory), { [a]: false });

    // The log database the CLI wrote is a whitelisted cache target.
    const logs = inventory.cacheTargets.find((t) => t.id === 'runtime-logs');
    assert.ok(logs.sizeBytes > 0, JSON.stringify(inventory.cacheTargets));
    const cleaned = await invoke('clean_codex_cache', { targetIds: ['runtime-logs'], acknowledgePermanentCleanup: true });
    assert.deepEqual(cleaned, { cleanedTargetIds: ['runtime-logs'], reclaimedBytes: logs.sizeBytes, failures: [] });
    assert.ok(!existsSync(join(codexHome, 'logs_2.sqlite')));
    assert.ok(existsSync(active().get(a)), 'cleaning leaves the sessions alone');
  } finally {
    await session.close();
    await home.cleanup();
  }
});

async function waitFor(predicate, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${predicate.name}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
