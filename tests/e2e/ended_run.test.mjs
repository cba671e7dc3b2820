// What the real application leaves when it is told to end or killed outright in the middle of its
// work: a private copy of CC Switch's database (which holds that program's keys) and a Codex it
// started that hangs with a child of its own. Told to end, it leaves nothing; killed, the next start
// clears what is left, so that the copy does not stay and Codex does not count as running.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { APP, commandOf, makeHome, processesOf, startSession, waitFor } from './harness.mjs';

const copiesIn = (home) => readdirSync(home.env.XDG_RUNTIME_DIR).filter((name) => name.startsWith('orvane-read-'));
const appPidOf = (home) => processesOf(home).find((pid) => commandOf(pid) === APP);
const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return false;
  }
};

// Kills the application of the session with `signal` while it copies CC Switch's database for an
// import preview (a database at the size limit, so that the copy takes a while), once its private
// copy has appeared. Answers once the application has gone.
async function endDuringPreview(home, signal) {
  mkdirSync(join(home.home, '.cc-switch'), { recursive: true });
  const database = join(home.home, '.cc-switch', 'cc-switch.db');
  writeFileSync(database, '');
  truncateSync(database, 128 * 1024 * 1024);
  const session = await startSession(home);
  const app = appPidOf(home);
  assert.ok(app, 'the application runs');
  const preview = session.invoke('preview_connection_imports').catch(() => null);
  assert.ok(await waitFor(() => copiesIn(home).length > 0, 30000, 1), 'the preview made its copy');
  process.kill(app, signal);
  assert.ok(await waitFor(() => !alive(app), 30000), 'the application ended');
  await preview;
  await session.close();
}

describe('a private copy of another program’s database', () => {
  let home;
  before(() => {
    home = makeHome();
  });
  after(async () => {
    await home?.cleanup();
  });

  it('is removed when the application is told to end in the middle of a preview', async () => {
    await endDuringPreview(home, 'SIGTERM');
    assert.deepEqual(copiesIn(home), []);
  });

  it('left by an application killed outright is removed by the next start', async () => {
    await endDuringPreview(home, 'SIGKILL');
    assert.equal(copiesIn(home).length, 1, 'nothing could remove it at once');
    const session = await startSession(home);
    try {
      assert.deepEqual(copiesIn(home), []);
    } finally {
      await session.close();
    }
  });
});

describe('a Codex the application started', () => {
  let home;
  let bin;
  before(() => {
    home = makeHome();
    // A stand-in for the npm wrapper: the first `codex --version` starts the native `codex` and
    // hangs with it; later ones answer at once.
    bin = join(home.home, 'bin');
    mkdirSync(join(bin, 'native'), { recursive: true });
    copyFileSync('/bin/sleep', join(bin, 'native', 'codex'));
    chmodSync(join(bin, 'native', 'codex'), 0o755);
    writeFileSync(
      join(bin, 'codex'),
      `#!/bin/sh
if [ -e "$HOME/hung-once" ]; then echo "codex-cli 1.0.0"; exit 0; fi
: > "$HOME/hung-once"
"${join(bin, 'native', 'codex')}" 300 &
echo $! > "$HOME/native.tmp"; mv "$HOME/native.tmp" "$HOME/native.pid"
exec sleep 300
`,
      { mode: 0o755 },
    );
  });
  after(async () => {
    await home?.cleanup();
  });

  it('left hanging by an application killed outright is ended by the next start, and Codex does not count as running', async () => {
    const env = { PATH: `${bin}:${process.env.PATH}` };
    let session = await startSession(home, { env });
    const app = appPidOf(home);
    const scan = session.invoke('scan_codex_storage').catch(() => null);
    const nativePid = join(home.home, 'native.pid');
    assert.ok(await waitFor(() => existsSync(nativePid), 60000), 'the stand-in started its native codex');
    const native = Number(readFileSync(nativePid, 'utf8'));
    process.kill(app, 'SIGKILL');
    assert.ok(await waitFor(() => !alive(app), 30000), 'the application ended');
    await scan;
    await session.close();
    assert.ok(alive(native), 'the native codex outlived the application');

    session = await startSession(home, { env });
    try {
      assert.ok(await waitFor(() => !alive(native), 10000), 'the next start ended it');
      const inventory = await session.invoke('scan_codex_storage');
      assert.equal(inventory.ok, true, JSON.stringify(inventory));
      assert.equal(inventory.value.codexRunning, false);
      const log = readFileSync(join(home.dataDir, 'logs', 'crash.log'), 'utf8');
      assert.match(log, new RegExp(`pid ${native} \\(codex\\)`));
    } finally {
      await session.close();
    }
  });
});
