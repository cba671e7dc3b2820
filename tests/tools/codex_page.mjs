// What the Codex page tests share: the real application signed in to a relay stand-in on loopback
// (only what the shell needs to open) and the Codex home as the real CLI leaves it on disk (rollout
// files, thread rows, running processes).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { startSession } from '../e2e/harness.mjs';
import { loginReply, pointAtRelay, serveRelay, sqlite } from '../e2e/relay_stand_in.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A relay that signs "ada" in and answers the shell's start-up reads with an empty account. */
export function startRelay() {
  const login = loginReply();
  const answers = {
    'POST /api/v1/auth/login': login,
    'GET /api/v1/user/profile': login.user,
    'GET /api/v1/groups/available': [],
    'GET /api/v1/subscriptions/active': [],
    'GET /api/v1/subscriptions/progress': [],
    'GET /api/v1/keys': { items: [], total: 0, page: 1, page_size: 100, pages: 1 },
    'GET /api/v1/settings/public': { api_base_url: null },
    'GET /api/v1/announcements': [],
    'GET /api/v1/desktop/promotions': [],
  };
  return serveRelay(({ route, reply }) => (route in answers ? reply(200, answers[route]) : reply(404, route)));
}

/**
 * The application for `home`, whose Codex home is `codexHome`, signed in to `relay`, its page showing
 * the shell.
 */
export async function startSignedIn(home, relay, codexHome) {
  const session = await startSession(home, { env: { CODEX_HOME: codexHome } });
  pointAtRelay(home, relay.url);
  const login = await session.invoke('login', { email: 'ada@example.com', password: 'pw' });
  assert.equal(login.ok, true, JSON.stringify(login));
  await session.navigate();
  await session.waitForPage();
  await session.waitUntil('return document.querySelector("[data-testid=app-ready]")?.dataset.phase === "shell";', 30000);
  return session;
}

const UUID = /([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.jsonl$/;

function filesBelow(dir) {
  const found = [];
  const walk = (path) => {
    if (!existsSync(path)) return;
    for (const entry of readdirSync(path, { withFileTypes: true })) {
      const full = join(path, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) found.push(full);
    }
  };
  walk(dir);
  return found.sort();
}

/** Rollout files in `dir` (e.g. "sessions") of the Codex home: session id → path. */
export function rollouts(codexHome, dir) {
  return new Map(
    filesBelow(join(codexHome, dir))
      .filter((path) => UUID.test(path))
      .map((path) => [path.match(UUID)[1], path]),
  );
}

/** The total size of the files below `dir` of the Codex home. */
export function bytesBelow(codexHome, dir) {
  return filesBelow(join(codexHome, dir)).reduce((sum, path) => sum + statSync(path).size, 0);
}

/** The `session_meta` payload of a rollout file (its first line). */
export function sessionMeta(path) {
  const first = JSON.parse(readFileSync(path, 'utf8').split('\n')[0]);
  assert.equal(first.type, 'session_meta', path);
  return first.payload;
}

/** The thread rows of the Codex state database, as `sqlite3` dumps them. */
export function threadRows(codexHome) {
  return sqlite(join(codexHome, 'state_5.sqlite'), '.dump threads');
}

/** The thread rows' archive marks: id → archived. */
export function threadArchiveStates(codexHome) {
  const rows = sqlite(join(codexHome, 'state_5.sqlite'), 'SELECT id, archived FROM threads ORDER BY id;');
  return Object.fromEntries(
    rows
      .split('\n')
      .filter(Boolean)
      .map((row) => row.split('|'))
      .map(([id, archived]) => [id, archived === '1']),
  );
}

/** The distinct providers of the thread rows. */
export function threadProviders(codexHome) {
  return sqlite(join(codexHome, 'state_5.sqlite'), 'SELECT DISTINCT model_provider FROM threads ORDER BY 1;')
    .split('\n')
    .filter(Boolean);
}

/** Every rollout file (content digest, mode, modification time) and the thread rows. */
export function historyState(codexHome) {
  const files = ['sessions', 'archived_sessions'].flatMap((dir) =>
    [...rollouts(codexHome, dir).values()].sort().map((path) => {
      const stat = statSync(path, { bigint: true });
      const digest = createHash('sha256').update(readFileSync(path)).digest('hex');
      return `${digest} ${stat.mode.toString(8)} ${stat.mtimeNs} ${relative(codexHome, path)}`;
    }),
  );
  return `${files.join('\n')}\n${threadRows(codexHome)}`;
}

/** Whether a process named exactly "codex" (the CLI's native program) runs in this namespace. */
export function codexProcessRunning() {
  return spawnSync('pgrep', ['-x', 'codex'], { timeout: 30000 }).status === 0;
}

/** Waits until a Codex program of this run runs (`running`) or none is left. */
export async function waitForCodex(running, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (codexProcessRunning() !== running) {
    if (Date.now() > deadline) throw new Error(running ? 'codex did not start' : 'a codex process is still running');
    await sleep(100);
  }
}

/** Waits until no Codex program of this run is left, so that the application sees none running. */
export const waitForNoCodex = (timeoutMs) => waitForCodex(false, timeoutMs);

/**
 * A `codex app-server` of the real CLI for the Codex home: it runs until its input ends. `stop()` ends
 * it and waits until no Codex program of this run is left.
 */
export function startCodexAppServer(codexHome) {
  const child = spawn('codex', ['app-server'], {
    env: { HOME: dirname(codexHome), CODEX_HOME: codexHome, PATH: process.env.PATH, LANG: 'C.UTF-8', TERM: 'dumb' },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child,
    send: (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`),
    stop: async () => {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
      await exited;
      clearTimeout(timer);
      await waitForNoCodex();
    },
  };
}

/**
 * The providers of the `codex exec` sessions that the real Codex lists under its configured provider,
 * asked of `codex app-server` (thread/list).
 */
export async function codexListedProviders(codexHome) {
  const server = startCodexAppServer(codexHome);
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('codex app-server gave no thread list')), 60000);
      let buffer = '';
      server.child.stdout.on('data', (chunk) => {
        buffer += chunk;
        for (let end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
          const line = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          if (!line.startsWith('{')) continue;
          const message = JSON.parse(line);
          if (message.id === 1) {
            server.send({ method: 'initialized' });
            server.send({ id: 2, method: 'thread/list', params: { sourceKinds: ['exec'] } });
          } else if (message.id === 2) {
            clearTimeout(timer);
            if (message.result) resolve(message.result.data.map((thread) => thread.modelProvider).sort());
            else reject(new Error(`thread/list: ${line}`));
          }
        }
      });
      server.child.once('exit', () => {
        clearTimeout(timer);
        reject(new Error('codex app-server ended without a thread list'));
      });
      server.send({ id: 1, method: 'initialize', params: { clientInfo: { name: 'orvane-test', version: '1.0' } } });
    });
  } finally {
    await server.stop();
  }
}
