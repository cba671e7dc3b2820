// The shell through the real page: command answers, the shell's own error texts, the page's
// security policy, start-up in the background and the single instance.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  APP,
  appEnv,
  commandOf,
  exited,
  launch,
  mainLoopRunning,
  makeHome,
  processesOf,
  startSession,
  stopChild,
  visibleWindows,
  waitFor,
  zombieChildrenOf,
} from './harness.mjs';
import { appDatabase, sqlite } from './relay_stand_in.mjs';

describe('commands through the page', () => {
  let home;
  let session;
  before(async () => {
    home = makeHome();
    session = await startSession(home);
  });
  after(async () => {
    await session?.close();
    await home?.cleanup();
  });

  it('answers release_channel_status', async () => {
    assert.deepEqual(await session.invoke('release_channel_status'), {
      ok: true,
      value: { configured: false, currentVersion: '0.1.0' },
    });
  });

  it('rejects an unknown command and a missing key with the shell texts', async () => {
    assert.deepEqual(await session.invoke('release_channel_statu'), {
      ok: false,
      value: 'Command release_channel_statu not found',
    });
    assert.deepEqual(await session.invoke('set_launch_on_startup', {}), {
      ok: false,
      value:
        'invalid args `enabled` for command `set_launch_on_startup`: command set_launch_on_startup missing required key enabled',
    });
  });

  it('answers or drops malformed bridge messages and keeps running', async () => {
    await session.execute(`
      const channel = window.webkit.messageHandlers.orvane;
      channel.postMessage('{"kind":5}');
      channel.postMessage('{"kind":"invoke","id":"x","cmd":"release_channel_status"}');
      channel.postMessage('{"kind":"invoke","id":99999,"cmd":"release_channel_status","bytes":"y"}');
      channel.postMessage('not json');`);
    assert.deepEqual(await session.invoke('release_channel_status'), {
      ok: true,
      value: { configured: false, currentVersion: '0.1.0' },
    });
  });

  it('answers every call: arguments JSON cannot carry are refused, unreadable messages answered', async () => {
    // The arguments are built in the page: the driver's own JSON could not carry them either.
    const call = (cmd, argsExpression) =>
      session.executeAsync(`
        const done = arguments[0];
        window.__ORVANE__.invoke(${JSON.stringify(cmd)}, ${argsExpression}).then(
          (value) => done({ ok: true, value }),
          (value) => done({ ok: false, value }));`);
    const incomplete = { ok: false, value: 'Orvane 错误：命令参数含有不完整的 Unicode 字符' };
    const unrepresentable = { ok: false, value: 'Orvane 错误：命令参数含有 JSON 无法表示的数字' };
    // A half-pasted emoji (a lone surrogate) and numbers JSON cannot carry never leave the page.
    assert.deepEqual(await call('login', "{ email: 'a@example.com', password: 'pw' + '\\ud83d'.slice(0, 1) }"), incomplete);
    assert.deepEqual(await call('login', "{ email: 'a@example.com', password: '😀'.slice(1) + 'pw' }"), incomplete);
    assert.deepEqual(await call('login', "{ [String.fromCharCode(0xdc00)]: 1 }"), incomplete);
    assert.deepEqual(await call('release_channel_status', '{ n: [1, 1e400] }'), unrepresentable);
    assert.deepEqual(await call('release_channel_status', '{ n: NaN }'), unrepresentable);
    // Whole characters pass, and the command then judges the argument: this one takes none.
    assert.deepEqual(await call('release_channel_status', "{ ok: '😀' }"), {
      ok: false,
      value: 'invalid args `ok` for command `release_channel_status`: 未知参数 `ok`：此版本的命令 release_channel_status 没有这个参数',
    });
    assert.deepEqual(await call('release_channel_status', '{}'), {
      ok: true,
      value: { configured: false, currentVersion: '0.1.0' },
    });
    // A message the native side cannot parse, sent with a live call id, is answered all the same.
    const answer = await session.executeAsync(`
      const done = arguments[0];
      const channel = window.webkit.messageHandlers.orvane;
      const original = channel.postMessage;
      channel.postMessage = (text) => original.call(channel, text.replace('"PLACEHOLDER"', '1e400'));
      const settle = window.__ORVANE__.invoke('release_channel_status', { n: 'PLACEHOLDER' }).then(
        (value) => ({ ok: true, value }),
        (value) => ({ ok: false, value }));
      channel.postMessage = original;
      settle.then(done);`);
    assert.deepEqual(answer, { ok: false, value: 'Orvane 错误：无效的命令调用：消息不是有效的 JSON' });
  });

  it('draws the native parts of the page (drop-down lists) in the display mode the page chose', async () => {
    // WebKit tells the page the GTK theme's light or dark variant as its system colour scheme.
    const darkNow = () => session.execute("return matchMedia('(prefers-color-scheme: dark)').matches;");
    const systemDark = await darkNow();
    // Two pages own the appearance here (the session's and the hidden main window's); one that has
    // not caught up yet may store its older mode over ours once, so the mode is stored again until it
    // stays.
    const choose = async (mode, dark) => {
      await session.execute(`localStorage.setItem('zelk-theme', ${JSON.stringify(mode)}); location.reload();`);
      await session.waitForPage();
      const settled = await session.waitUntil(
        `const [mode, dark] = arguments;
         if (localStorage.getItem('zelk-theme') !== mode) { localStorage.setItem('zelk-theme', mode); return false; }
         return matchMedia('(prefers-color-scheme: dark)').matches === dark && 'ok';`,
        60000,
        [mode, dark],
      );
      assert.equal(settled, 'ok', mode);
    };
    await choose('dark', true);
    await choose('light', false);
    await choose('dark', true);
    // Following the system again gives the page the system's own mode, not the last choice.
    await choose('system', systemDark);
    // Anything else from the page changes nothing.
    await session.execute("window.__ORVANE__.colorScheme('purple');");
    await session.invoke('release_channel_status');
    assert.equal(await darkNow(), systemDark);
  });

  it('knows its window label', async () => {
    assert.equal(await session.execute('return window.__ORVANE__.label;'), 'main');
  });

  it('created logs and an owner-only backups directory', () => {
    assert.ok(existsSync(join(home.dataDir, 'logs')));
    assert.equal(statSync(join(home.dataDir, 'backups')).mode & 0o777, 0o700);
  });
});

describe('page security policy', () => {
  let home;
  let session;
  let server;
  let hits = 0;
  before(async () => {
    home = makeHome();
    server = createServer((req, res) => {
      hits += 1;
      res.setHeader('access-control-allow-origin', '*');
      res.end('reached');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    session = await startSession(home);
  });
  after(async () => {
    await session?.close();
    server?.close();
    await home?.cleanup();
  });

  it('blocks an inline script', async () => {
    const ran = await session.executeAsync(`
      const done = arguments[0];
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 200);`);
    assert.equal(ran, false);
  });

  it('blocks a fetch to another origin', async () => {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const result = await session.executeAsync(
      `const [url, done] = arguments;
       fetch(url).then(() => done('fetched'), (e) => done('blocked: ' + e.name));`,
      [url],
    );
    assert.match(result, /^blocked/);
    assert.equal(hits, 0);
  });

  it('refuses to navigate away from the application', async () => {
    const url = `http://127.0.0.1:${server.address().port}/away`;
    await session.execute('window.location.href = arguments[0];', [url]);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await session.execute('return window.location.href;'), 'orvane://localhost/index.html');
    assert.equal(hits, 0);
  });

  it('serves images below themes and nothing outside it', async () => {
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
      'base64',
    );
    mkdirSync(join(home.dataDir, 'themes'), { recursive: true });
    writeFileSync(join(home.dataDir, 'themes', 'dot.png'), png);
    writeFileSync(join(home.dataDir, 'outside.png'), png);
    const load = (src) =>
      session.executeAsync(
        `const [src, done] = arguments;
         const img = new Image();
         img.onload = () => done('loaded');
         img.onerror = () => done('blocked');
         img.src = src;`,
        [src],
      );
    assert.equal(await load('orvane-asset://localhost/dot.png'), 'loaded');
    assert.equal(await load('orvane-asset://localhost/../outside.png'), 'blocked');
    assert.equal(await load('orvane-asset://localhost/%2E%2E/outside.png'), 'blocked');
  });

  it('blocks a remote image', async () => {
    const url = `http://127.0.0.1:${server.address().port}/x.png`;
    const result = await session.executeAsync(
      `const [url, done] = arguments;
       const img = new Image();
       img.onload = () => done('loaded');
       img.onerror = () => done('blocked');
       img.src = url;`,
      [url],
    );
    assert.equal(result, 'blocked');
    assert.equal(hits, 0);
  });
});

describe('start-up and single instance', () => {
  it('--background starts hidden; a second launch shows the window and exits 0', async () => {
    const home = makeHome();
    const first = launch(home, ['--background']);
    try {
      // Once the first instance runs its main loop, it has decided whether to show the window and
      // listens for later launches; a busy machine may take long to get there.
      assert.ok(await mainLoopRunning(first), 'the first instance finished its set-up');
      assert.deepEqual(visibleWindows('Orvane'), []);
      const second = launch(home, ['--background']);
      assert.equal(await exited(second, 30000), 0);
      const shown = await waitFor(() => visibleWindows('Orvane').length > 0, 30000);
      assert.ok(shown, 'the main window became visible');
      assert.equal(first.exitCode, null, 'the first instance keeps running');
    } finally {
      await stopChild(first);
      await home.cleanup();
    }
  });

  it('an argument that only contains --background does not hide the window', async () => {
    const home = makeHome();
    const app = launch(home, ['--background=1']);
    try {
      const shown = await waitFor(() => visibleWindows('Orvane').length > 0);
      assert.ok(shown);
      assert.deepEqual(visibleWindows('额度状态'), [], 'the popover is never shown at start');
    } finally {
      await stopChild(app);
      await home.cleanup();
    }
  });

  it('stops with the start-up message when setup fails', async () => {
    const home = makeHome();
    try {
      // The data directory is a file: its logs folder cannot be created.
      mkdirSync(join(home.env.XDG_DATA_HOME), { recursive: true });
      writeFileSync(home.dataDir, 'not a directory');
      const run = spawnSync(APP, ['--background'], { env: appEnv(home), encoding: 'utf8', timeout: 30000 });
      assert.equal(run.status, 1);
      assert.match(run.stderr, /error while running desktop client: Io\(/);
    } finally {
      await home.cleanup();
    }
  });

  it('a start that fails after the crash hook is installed leaves a crash-log line', async () => {
    const home = makeHome();
    try {
      // The database path is a directory: opening it fails after the logs and the hook are in place.
      mkdirSync(join(home.dataDir, 'zelk-desktop.sqlite3'), { recursive: true });
      const run = spawnSync(APP, ['--background'], { env: appEnv(home), encoding: 'utf8', timeout: 30000 });
      assert.equal(run.status, 1);
      assert.match(run.stderr, /error while running desktop client: Database\(/);
      const log = readFileSync(join(home.dataDir, 'logs', 'crash.log'), 'utf8');
      assert.match(log, /^\S+\+00:00 panic captured; thread=main; location=src\/platform\/run\.cpp:\d+\n$/);
    } finally {
      await home.cleanup();
    }
  });

  it('starts over a database holding values it cannot read, keeps them as stored and names them', async () => {
    const home = makeHome();
    try {
      // Blobs, as a newer version or a damaged file may leave them, in settings start-up reads.
      mkdirSync(home.dataDir, { recursive: true });
      const db = appDatabase(home);
      sqlite(
        db,
        `CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
         INSERT INTO app_settings VALUES ('pending_change:codex', x'7b7d'), ('config_dir:codex', x'2f746d70'),
           ('tray_quota:source', x'01'), ('active:claude', x'02');`,
      );
      const blobs = () => sqlite(db, "SELECT key || '=' || quote(value) FROM app_settings WHERE typeof(value) = 'blob' ORDER BY key;");
      const stored = blobs();
      const session = await startSession(home);
      try {
        assert.deepEqual(await session.invoke('get_tray_quota_source'), { ok: true, value: 'codex' });
      } finally {
        await session.close();
      }
      await home.stopApps();
      assert.equal(blobs(), stored);
      const log = readFileSync(join(home.dataDir, 'logs', 'crash.log'), 'utf8');
      assert.match(log, /Codex 有一条本版本无法识别的未完成配置更改记录（存储的值是 Blob），已原样保留/);
      assert.match(log, /设置“config_dir:codex”的值是本版本无法读取的 Blob，已原样保留/);
      assert.match(log, /设置“tray_quota:source”的值是本版本无法读取的 Blob，已原样保留/);
    } finally {
      await home.cleanup();
    }
  });

  it('keeps the page storage across restarts', async () => {
    const home = makeHome();
    try {
      let session = await startSession(home);
      await session.execute("localStorage.setItem('orvane-e2e', 'kept');");
      await session.close();
      await home.stopApps();
      session = await startSession(home);
      assert.equal(await session.execute("return localStorage.getItem('orvane-e2e');"), 'kept');
      await session.close();
    } finally {
      await home.cleanup();
    }
  });

  it('restart_application starts a new process, which becomes the single instance; nothing is left unreaped', async () => {
    const home = makeHome();
    const session = await startSession(home);
    try {
      const appPids = () => processesOf(home).filter((pid) => commandOf(pid) === APP);
      const [before] = appPids();
      assert.ok(before, 'the application runs');
      await session.invoke('restart_application').catch(() => {});
      // The old process ends, a new one takes its place.
      const after = await waitFor(() => {
        const pids = appPids();
        return pids.length === 1 && pids[0] !== before ? pids[0] : null;
      }, 30000);
      assert.ok(after, `a new application process replaced ${before}`);
      // It holds the instance lock from its first moment: a new launch forwards to it and exits 0 once
      // the new process has set up and answers, however long that takes on a busy machine.
      const second = launch(home, ['--background']);
      assert.equal(await exited(second, 60000), 0);
      // The old process's web processes ended with it; none waits as a zombie under the new one.
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual(zombieChildrenOf(after), []);
      assert.deepEqual(zombieChildrenOf(before), []);
    } finally {
      await session.close();
      await home.cleanup();
    }
  });
});


describe('launches during a restart', () => {
  it('are all handed to the process that replaces the old one; none becomes an instance of its own', async () => {
    const home = makeHome();
    const session = await startSession(home);
    const launches = [];
    try {
      const appPids = () => processesOf(home).filter((pid) => commandOf(pid) === APP);
      const [before] = appPids();
      assert.ok(before, 'the application runs');
      await session.invoke('restart_application').catch(() => {});
      // Launches keep coming while the old process quits and the new one starts, and for a while after
      // the old one has gone, when its lock would be free for the taking.
      let replacedAt = null;
      for (;;) {
        launches.push(launch(home, ['--background']));
        await new Promise((r) => setTimeout(r, 150));
        const launched = new Set(launches.map((l) => l.pid));
        const running = appPids();
        const replaced = !running.includes(before) && running.some((pid) => !launched.has(pid));
        if (replacedAt === null && replaced) replacedAt = Date.now();
        if (replacedAt !== null && Date.now() - replacedAt > 1500) break;
        assert.ok(launches.length < 400, 'the restarted process appeared');
      }
      const codes = await Promise.all(launches.map((l) => exited(l, 60000)));
      assert.deepEqual(codes.filter((code) => code !== 0), [], `${launches.length} launches, each handed over`);
      const [after, ...others] = appPids();
      assert.deepEqual(others, []);
      assert.notEqual(after, before);
      assert.ok(!launches.some((l) => l.pid === after), 'the running instance is the restarted process');
    } finally {
      for (const l of launches) await stopChild(l);
      await session.close();
      await home.cleanup();
    }
  });
});

describe('single instance in a deep data directory', () => {
  it('still forwards a second launch when the socket path would be too long', async () => {
    const home = makeHome();
    const deep = join(home.home, 'x'.repeat(60), 'y'.repeat(60));
    mkdirSync(deep, { recursive: true });
    const env = { XDG_DATA_HOME: deep, XDG_RUNTIME_DIR: '' };
    const first = launch(home, ['--background'], env);
    try {
      assert.ok(await mainLoopRunning(first), 'the first instance finished its set-up');
      const second = launch(home, ['--background'], env);
      assert.equal(await exited(second, 30000), 0);
      assert.ok(await waitFor(() => visibleWindows('Orvane').length > 0, 30000));
      assert.equal(first.exitCode, null);
    } finally {
      await stopChild(first);
      await home.cleanup();
    }
  });
});

describe('one instance per data folder', () => {
  it('a launch from another environment (another XDG_RUNTIME_DIR, or none) is handed to the running instance', async () => {
    const home = makeHome();
    const first = launch(home, ['--background']);
    try {
      assert.ok(await mainLoopRunning(first), 'the first instance finished its set-up');
      // A second login of the same user, or a terminal after `su`, has a runtime folder of its own.
      const otherRuntime = join(home.home, 'run-of-another-session');
      mkdirSync(otherRuntime, { mode: 0o700 });
      for (const env of [{ XDG_RUNTIME_DIR: otherRuntime }, { XDG_RUNTIME_DIR: '' }]) {
        const later = launch(home, ['--background'], env);
        assert.equal(await exited(later, 60000), 0, `handed over with XDG_RUNTIME_DIR=${env.XDG_RUNTIME_DIR}`);
      }
      assert.deepEqual(
        processesOf(home).filter((pid) => commandOf(pid) === APP),
        [first.pid],
        'the first instance is the only one',
      );
    } finally {
      await stopChild(first);
      await home.cleanup();
    }
  });

  it('a start that can neither take the lock nor reach its holder says why in Chinese and starts nothing', async () => {
    const cases = [
      {
        name: 'the lock is held by a process that does not answer',
        prepare: async (home, lock) => {
          // Holds the lock, as a hung instance would, and records no socket name.
          const holder = spawn('flock', ['--exclusive', lock, '--command', 'echo held; exec sleep 600'], {
            env: appEnv(home),
            stdio: ['ignore', 'pipe', 'inherit'],
          });
          await new Promise((resolveHeld) => holder.stdout.once('data', resolveHeld));
        },
        stderr: (home) =>
          `Orvane 无法启动：另一个 Orvane 正在使用数据目录 ${home.dataDir}，但没有回应。请先退出它（或结束它的进程）后再启动。\n`,
        untouched: () => true,
      },
      {
        name: 'a symbolic link to a file of the user at the lock path',
        prepare: async (home, lock) => {
          writeFileSync(join(home.home, 'notes.txt'), 'keep me');
          symlinkSync(join(home.home, 'notes.txt'), lock);
        },
        stderr: (home, lock) =>
          `Orvane 无法启动：单实例锁 ${lock} 是一个符号链接，不是 Orvane 的锁文件。请删除它后再启动。\n`,
        untouched: (home) => readFileSync(join(home.home, 'notes.txt'), 'utf8') === 'keep me',
      },
    ];
    for (const c of cases) {
      const home = makeHome();
      try {
        mkdirSync(home.dataDir, { recursive: true });
        const lock = join(home.dataDir, 'instance.lock');
        await c.prepare(home, lock);
        const started = launch(home, ['--background']);
        let stderr = '';
        started.stderr.on('data', (d) => (stderr += d));
        // A holder that does not answer is waited for 30 s first.
        assert.equal(await exited(started, 90000), 1, c.name);
        assert.equal(stderr, c.stderr(home, lock), c.name);
        assert.ok(!existsSync(join(home.dataDir, 'zelk-desktop.sqlite3')), `${c.name}: the database was never opened`);
        assert.ok(c.untouched(home), `${c.name}: what the link leads to is left as it was`);
      } finally {
        await home.cleanup();
      }
    }
  });

  it('descriptors a launcher leaves open reach no program the application runs', async () => {
    const home = makeHome();
    // A Codex program of the test's own, first on the search path, notes what it was given.
    const bin = join(home.home, 'bin');
    mkdirSync(bin);
    const seen = join(home.home, 'codex-was-given');
    writeFileSync(
      join(bin, 'codex'),
      `#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink "$f"; done >> '${seen}'\necho 'codex-cli 0.0.1'\n`,
      { mode: 0o755 },
    );
    const leaked = join(home.home, 'leaked-by-the-launcher');
    writeFileSync(leaked, '');
    // The launcher opens the file at 3 and 4, not closed on exec, and becomes the application.
    const session = await startSession(home, {
      env: { PATH: `${bin}:${process.env.PATH}` },
      launcher: ['/bin/sh', '-c', `exec 3<'${leaked}' 4<'${leaked}'; exec "$0" "$@"`, APP],
    });
    try {
      const [app] = processesOf(home).filter((pid) => commandOf(pid) === APP);
      assert.ok(readdirSync(`/proc/${app}/fd`).some((fd) => readlinkSync(`/proc/${app}/fd/${fd}`) === leaked),
        'the application was started with the file open');
      await session.invoke('scan_codex_storage');
      const given = readFileSync(seen, 'utf8').split('\n').filter(Boolean);
      assert.ok(given.length > 0, 'the application ran the Codex program');
      assert.deepEqual(given.filter((target) => target === leaked), []);
    } finally {
      await session.close();
      await home.cleanup();
    }
  });
});
