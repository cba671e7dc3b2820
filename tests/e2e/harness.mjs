// Drives the real application binary through WebKitWebDriver: each test gets a fresh HOME and XDG
// directories, a session whose view loads the application's page, helpers to call commands through
// the page's bridge exactly as the front end does, and helpers that use the page as a user would.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const BUILD_DIR = resolve(process.env.ORVANE_BUILD_DIR ?? 'build');
export const APP = join(BUILD_DIR, 'orvane');
export const PAGE_URL = 'orvane://localhost/index.html';
export const KEYCHAIN_SERVICE = process.env.ORVANE_KEYCHAIN_SERVICE ?? 'com.zelk.desktop.test';

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * A temporary HOME with XDG directories. `stopApps()` ends every process that runs with it and waits
 * until they are gone; `cleanup()` does the same, then removes it.
 */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'orvane-e2e-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const handle = {
    home,
    env,
    dataDir: join(env.XDG_DATA_HOME, 'com.zelk.desktop'),
    stopApps: () => endProcessesOf(handle),
    cleanup: async () => {
      // The application's web processes and anything else started with this HOME may still write
      // into it (shader caches, the keyring): it goes only when none of them is left.
      await endProcessesOf(handle);
      // The keyring is the test session's, shared by every test of the run: a login kept there
      // would sign the next test's application in (and its page would use that server at once).
      spawnSync('secret-tool', ['clear', 'service', KEYCHAIN_SERVICE, 'account', 'zelk-session']);
      rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
  return handle;
}

/** The environment every process of a test runs with: the caller's, with the test's HOME. */
export function appEnv(home, extra = {}) {
  return { ...process.env, ...home.env, ...extra };
}

class Session {
  constructor(base, id, driver, home) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.home = home;
  }

  async request(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  navigate(url = PAGE_URL) {
    return this.request('POST', '/url', { url });
  }

  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.request('POST', '/execute/async', { script, args });
  }

  /** Calls a command through the page bridge: {ok, value} with the result or the rejection text. */
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__ORVANE__.invoke(cmd, args).then(
         (value) => done({ ok: true, value }),
         (value) => done({ ok: false, value }));`,
      [cmd, args],
    );
  }

  /** The WebDriver id of the first element matching `css`, waiting for it to appear. */
  async element(css, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const found = await this.request('POST', '/element', { using: 'css selector', value: css });
        return Object.values(found)[0];
      } catch (error) {
        if (Date.now() > deadline) throw new Error(`no element ${css}: ${error.message}`);
        await sleep(100);
      }
    }
  }

  /** Types into the element matching `css` as a user would, after clearing it. */
  async type(css, text) {
    const id = await this.element(css);
    await this.request('POST', `/element/${id}/clear`, {});
    await this.request('POST', `/element/${id}/value`, { text });
  }

  async click(css) {
    const id = await this.element(css);
    await this.request('POST', `/element/${id}/click`, {});
  }

  /**
   * Clicks the element matching `css` until `script` (a function body) holds in the page. The driver
   * clicks where it measured the element; when the element moves in between (a panel above it
   * finishing its load under a busy machine) the click lands beside it and is made again.
   */
  async clickUntil(css, script, timeoutMs = 20000, retryMs = 2000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      await this.click(css);
      const retryAt = Math.min(deadline, Date.now() + retryMs);
      do {
        if (await this.execute(script)) return;
        await sleep(100);
      } while (Date.now() < retryAt);
      if (Date.now() >= deadline) throw new Error(`clicking ${css} never led to: ${script}`);
    }
  }

  /** Waits until `script` (a function body, given `args`) returns a truthy value in the page; returns it. */
  async waitUntil(script, timeoutMs = 20000, args = []) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script, args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await sleep(100);
    }
  }

  /** Waits until the page's bridge and the React root are up. */
  async waitForPage(timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      // Right after a reload the script may meet the old document going away ("no such frame"):
      // that is a page not ready yet, like any other.
      const ready = await this.execute(
        'return !!window.__ORVANE__ && !!document.querySelector("[data-testid=app-ready]");',
      ).catch((error) => {
        if (/no such frame|unload/.test(error.message)) return false;
        throw error;
      });
      if (ready) return;
      if (Date.now() > deadline) throw new Error('page did not become ready');
      await sleep(50);
    }
  }

  /** The handle of the window the session's commands go to. */
  currentWindow() {
    return this.request('GET', '/window');
  }

  /** Handles of every window of the session: its own view and the popover's. */
  windowHandles() {
    return this.request('GET', '/window/handles');
  }

  /** Sends the following commands to the window with this handle. */
  switchTo(handle) {
    return this.request('POST', '/window', { handle });
  }

  /** A PNG of the current window's page. */
  async screenshot() {
    return Buffer.from(await this.request('GET', '/screenshot'), 'base64');
  }

  async close() {
    // The application this driver started (restart_application may have put another in its place,
    // which is not this session's to wait for).
    const started = processesOf(this.home).filter((pid) => commandOf(pid) === APP && parentOf(pid) === this.driver.pid);
    try {
      // The driver waits for the browser to close; a browser that does not is ended by the clean-up.
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(15000) });
    } catch {
      // the driver may already be gone
    }
    await this.driver.stop();
    // The application may still be shutting down after the driver let it go. A next session of the
    // same HOME started meanwhile would hand its start to it (one instance per data directory) and
    // never reach the driver, so close returns only once it has ended (or, past a grace, been ended).
    await endProcesses(started, 15000);
  }
}

/** The parent of `pid`, or 0 when it cannot be read. */
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}

/** Waits until the processes `pids` have ended; one still there after `graceMs` is killed. */
async function endProcesses(pids, graceMs) {
  const start = Date.now();
  for (;;) {
    pids = pids.filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        return !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
      } catch {
        return false;
      }
    });
    if (pids.length === 0) return;
    if (Date.now() - start > graceMs) {
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    }
    await sleep(50);
  }
}

/**
 * Waits until `script` (a function body, given `args`) returns a truthy value in the page; returns it.
 * When it never does, the error shows what the page said instead.
 */
export async function waitInPage(session, script, args = [], timeoutMs = 60000) {
  try {
    return await session.waitUntil(script, timeoutMs, args);
  } catch (error) {
    const text = await session
      .execute('return document.querySelector(".shell-content")?.innerText ?? document.body.innerText;')
      .catch(() => '(unreadable)');
    throw new Error(`${error.message} ${JSON.stringify(args)}\npage: ${text}`);
  }
}

/** Clicks the enabled button labelled `label` inside `scope` (a CSS selector) once it is there. */
export async function clickButton(session, scope, label, timeoutMs = 60000) {
  const find = `const b = [...document.querySelectorAll(arguments[0] + ' button')]
    .find((x) => x.innerText.trim() === arguments[1] && !x.disabled);`;
  await waitInPage(session, `${find} return !!b;`, [scope, label], timeoutMs);
  const clicked = await session.execute(`${find} if (!b) return false; b.click(); return true;`, [scope, label]);
  assert.equal(clicked, true, `${scope} ${label}`);
}

/** Waits for a notice of the page whose text holds `title`; returns its whole text. */
export function notice(session, title, timeoutMs = 60000) {
  return waitInPage(
    session,
    `return [...document.querySelectorAll('[data-testid=notice]')].map((n) => n.innerText).find((t) => t.includes(arguments[0]));`,
    [title],
    timeoutMs,
  );
}

/**
 * Starts WebKitWebDriver and a session running the application with `args`; with `launcher` (a
 * program and its first arguments, which end with the application's path) the driver starts that
 * program, which starts the application with the remaining arguments.
 */
export async function startSession(home, { args = ['--background'], env = {}, launcher = [APP] } = {}) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
    env: appEnv(home, env),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const driver = {
    pid: child.pid,
    stop: async () => {
      // A driver ended by a signal (the clean-up kills what is left of a HOME) has no exit code.
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited(child, 15000);
      }
    },
  };
  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      await driver.stop();
      throw new Error(`WebKitWebDriver did not start: ${stderr}`);
    }
    await sleep(50);
  }
  // Bounded: an application that never connects (it handed its start to another instance, or died)
  // would otherwise keep the driver, and the test, waiting for good.
  let res;
  try {
    res = await fetch(`${base}/session`, {
      method: 'POST',
      signal: AbortSignal.timeout(60000),
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: launcher[0], args: [...launcher.slice(1), '--automation', ...args] },
          },
        },
      }),
    });
  } catch (error) {
    await driver.stop();
    throw new Error(`the application did not connect to the driver: ${error.message} ${stderr}`);
  }
  const json = await res.json();
  if (!res.ok) {
    await driver.stop();
    throw new Error(`session refused: ${JSON.stringify(json.value)} ${stderr}`);
  }
  const session = new Session(base, json.value.sessionId, driver, home);
  await session.navigate();
  await session.waitForPage();
  return session;
}

/**
 * A StatusNotifierWatcher of the test's own on the session bus (tests/tools/tray_probe.cpp): the
 * application's menu-bar item registers with it, and `ask` sends one command and resolves with the
 * JSON line that answers it. Start it before the application, and wait for `started`.
 */
export function startTrayProbe(home) {
  const child = spawn(join(BUILD_DIR, 'tests', 'orvane_tray_probe'), [], {
    env: appEnv(home),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => {
    const value = JSON.parse(line);
    const next = waiting.shift();
    if (next) next(value);
    else queued.push(value);
  });
  const nextLine = () =>
    new Promise((resolveLine) => (queued.length ? resolveLine(queued.shift()) : waiting.push(resolveLine)));
  return {
    child,
    started: nextLine(),
    ask(command) {
      child.stdin.write(`${command}\n`);
      return nextLine();
    },
    stop() {
      child.stdin.end();
    },
  };
}

/** Starts the binary directly (no driver); returns the child process. */
export function launch(home, args = [], env = {}) {
  return spawn(APP, args, { env: appEnv(home, env), stdio: ['ignore', 'pipe', 'pipe'] });
}

/**
 * The X server's record of the top-level windows titled `title` (tests/tools/window_watch.cpp): their
 * mapping, unmapping and opacity changes as `events`, and with `drawn` what is drawn into them. Wait
 * for its `ready` event before starting the application.
 */
export function startWindowWatch(home, title, { drawn = false } = {}) {
  const child = spawn(join(BUILD_DIR, 'tests', 'orvane_window_watch'), drawn ? [title, 'drawn'] : [title], {
    env: appEnv(home),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const events = [];
  const waiting = [];
  let ended = null;
  const wake = () => {
    for (const w of waiting.splice(0)) w();
  };
  createInterface({ input: child.stdout }).on('line', (line) => {
    events.push(JSON.parse(line));
    wake();
  });
  child.on('error', (error) => {
    ended = error;
    wake();
  });
  child.on('exit', (code, signal) => {
    ended ??= new Error(`the window watcher ended (${code ?? signal})`);
    wake();
  });
  return {
    child,
    events,
    /** Resolves with the events so far once `done(events)` holds, or rejects after `timeoutMs`. */
    until(done, timeoutMs = 30000) {
      return new Promise((resolveEvents, reject) => {
        const timer = setTimeout(() => reject(new Error(`window events: ${JSON.stringify(events)}`)), timeoutMs);
        const check = () => {
          if (done(events)) {
            clearTimeout(timer);
            resolveEvents(events);
          } else if (ended) {
            clearTimeout(timer);
            reject(ended);
          } else {
            waiting.push(check);
          }
        };
        check();
      });
    },
  };
}

/** Where the window `id` is on the X screen: {x, y, width, height} (0 each once it has gone). */
export function windowGeometry(id) {
  const out = spawnSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' }).stdout;
  const field = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(out)?.[1] ?? 0);
  return { x: field('X'), y: field('Y'), width: field('WIDTH'), height: field('HEIGHT') };
}

/**
 * Window ids of the top-level windows whose title is exactly `title` that a person can see (X11, via
 * xdotool): mapped, and not placed where no screen is, as the popover is while it is drawn ahead.
 */
export function visibleWindows(title) {
  const out = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' });
  return out.stdout.split('\n').filter(Boolean).filter((id) => {
    const { x, y, width, height } = windowGeometry(id);
    return x + width > 0 && y + height > 0;
  });
}

/**
 * Waits until the application started as `child` has finished its set-up and runs its main loop: the
 * menu-bar item it registers at the end of set-up answers a property read on the session bus, and that
 * answer comes from the main loop. True when it did within the time.
 */
export function mainLoopRunning(child, timeoutMs = 40000) {
  const dest = `--dest=org.kde.StatusNotifierItem-${child.pid}-1`;
  const read = ['org.freedesktop.DBus.Properties.Get', 'string:org.kde.StatusNotifierItem', 'string:Id'];
  return waitFor(
    () => spawnSync('dbus-send', ['--session', '--print-reply', '--reply-timeout=5000', dest, '/StatusNotifierItem', ...read]).status === 0,
    timeoutMs,
    200,
  );
}

export async function waitFor(predicate, timeoutMs = 15000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) return value;
    await sleep(stepMs);
  }
}

export function exited(child, timeoutMs = 10000) {
  return new Promise((resolveExit) => {
    if (child.exitCode !== null) return resolveExit(child.exitCode);
    const timer = setTimeout(() => resolveExit(null), timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolveExit(code);
    });
  });
}

export async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM');
    await exited(child, 5000);
  }
}

/**
 * Live processes (zombies excluded) whose environment names this HOME: the application, its web
 * processes, the driver, a restarted instance, a keyring started for it.
 */
export function processesOf(home) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) continue;
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home.home}`)) pids.push(Number(pid));
    } catch {
      // the process ended meanwhile, or is not ours to read
    }
  }
  return pids;
}

/** The program a process runs (its argv[0]), or '' once it has ended. */
export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
}

/** Children of `pid` that ended and were never reaped. */
export function zombieChildrenOf(pid) {
  const zombies = [];
  for (const child of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state === 'Z' && Number(ppid) === pid) zombies.push(Number(child));
    } catch {
      // ended meanwhile
    }
  }
  return zombies;
}

/**
 * Ends every process that runs with this HOME and waits until each one has exited. The application
 * processes go first; their web and network processes are given time to notice and end on their own
 * (that is when the page's storage reaches the disk), then whatever is left is killed.
 */
export async function endProcessesOf(home, { graceMs = 10000, timeoutMs = 60000 } = {}) {
  const start = Date.now();
  const kill = (pid) => {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  for (;;) {
    const pids = processesOf(home);
    if (pids.length === 0) return;
    const elapsed = Date.now() - start;
    if (elapsed > timeoutMs) throw new Error(`processes of ${home.home} did not exit: ${pids.join(' ')}`);
    for (const pid of pids) {
      if (elapsed > graceMs || commandOf(pid) === APP) kill(pid);
    }
    await sleep(50);
  }
}
