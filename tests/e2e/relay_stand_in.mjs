// Pieces shared by the tests that run the real application against a relay stand-in on loopback:
// where the stand-in listens, the application's own database, the login kept in the test keyring and
// the service's reply shapes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR, KEYCHAIN_SERVICE, makeHome, startSession } from './harness.mjs';

/**
 * The loopback discovery base the build was configured with: the application asks there for its relay
 * before it has one, so a stand-in that answers it takes that fixed port.
 */
export function discoveryBase() {
  const cache = readFileSync(join(BUILD_DIR, 'CMakeCache.txt'), 'utf8');
  const match = /^ORVANE_DISCOVERY_BASE:STRING=(.*)$/m.exec(cache);
  const base = match ? match[1].trim() : '';
  assert.match(
    base,
    /^http:\/\/127\.0\.0\.1:\d+$/,
    'the end-to-end build needs -DORVANE_DISCOVERY_BASE=http://127.0.0.1:<port> (scripts/test sets it)',
  );
  return base;
}

/**
 * Starts `server` on `port` of `host` (a free one unless named) and resolves with it, its base URL and
 * `extra`; rejects when that port is taken.
 */
export function listenOnLoopback(server, extra = {}, { host = '127.0.0.1', port = 0 } = {}) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve({ server, ...extra, url: `http://${host}:${server.address().port}` }));
  });
}

/**
 * Starts a relay stand-in whose requests, once their body has arrived, go to `answer` with the
 * request, its body, path, query and route ("METHOD /path"), `json(status, value)` for a plain
 * JSON reply and `reply(status, data)` for one in the service's envelope (`data` is the message
 * when the status is not 200). Listens and resolves as `listenOnLoopback` does with `where`.
 */
export function serveRelay(answer, extra = {}, where = {}) {
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const [path, query = ''] = req.url.split('?');
      const json = (status, value) => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      const reply = (status, data) =>
        json(status, status === 200 ? { code: 0, message: 'ok', data } : { code: status, message: data });
      answer({ req, body, path, query, route: `${req.method} ${path}`, json, reply });
    });
  });
  return listenOnLoopback(server, extra, where);
}

/**
 * The API keys of the account as records that the requests change: `answer` serves creating a key,
 * reading one by id and (with `deletes`) deleting one, and says whether the request was one of those.
 */
export function keyRecords(initial, { deletes = false } = {}) {
  const keys = new Map(initial.map((key) => [key.id, key]));
  let nextId = 40;
  const answer = ({ req, body, path, route, reply }) => {
    if (route === 'POST /api/v1/keys') {
      const input = JSON.parse(body);
      const id = nextId++;
      keys.set(id, { id, key: `sk-e2e-created-${id}`, name: input.name, group_id: input.group_id, status: 'active' });
      reply(200, keys.get(id));
      return true;
    }
    const byId = path.match(/^\/api\/v1\/keys\/(\d+)$/);
    if (!byId) return false;
    const id = Number(byId[1]);
    if (deletes && req.method === 'DELETE') {
      keys.delete(id);
      reply(200, null);
    } else if (keys.has(id)) {
      reply(200, keys.get(id));
    } else {
      reply(404, 'key not found');
    }
    return true;
  };
  return { keys, answer };
}

/**
 * Runs `sql` on the SQLite file with the sqlite3 tool and returns what it printed. A tool that hangs
 * (a database another process holds locked) fails the test instead of stalling the run.
 */
export function sqlite(file, sql) {
  const out = spawnSync('sqlite3', [file, sql], { encoding: 'utf8', timeout: 30000 });
  assert.equal(out.status, 0, out.stderr);
  return out.stdout;
}

/** The application's database, which it creates at start-up. */
export const appDatabase = (home) => join(home.dataDir, 'zelk-desktop.sqlite3');

/** Makes the running application's stored endpoint name the relay stand-in. */
export function pointAtRelay(home, relayUrl) {
  sqlite(appDatabase(home), `INSERT INTO app_settings(key, value) VALUES ('desktop_endpoint:url', '${relayUrl}');`);
}

/** The relay's answer to a password login. */
export const loginReply = () => ({
  access_token: 'access-e2e',
  refresh_token: 'refresh-e2e',
  expires_in: 3600,
  user: { id: 7, username: 'ada', email: 'ada@example.com', balance: 1, frozen_balance: 0 },
});

/** A login kept in the test keyring: the application starts signed in to the relay at `serverUrl`. */
export function storeSession(serverUrl, user = { id: 7, username: 'e2e', email: 'e2e@example.com' }) {
  const session = {
    server_url: serverUrl,
    access_token: 'e2e-access',
    refresh_token: 'e2e-refresh',
    expires_at: null,
    user,
  };
  const out = spawnSync(
    'secret-tool',
    ['store', '--label=Orvane e2e session', 'service', KEYCHAIN_SERVICE, 'account', 'zelk-session'],
    { input: JSON.stringify(session), encoding: 'utf8' },
  );
  assert.equal(out.status, 0, out.stderr);
}

export function clearSession() {
  spawnSync('secret-tool', ['clear', 'service', KEYCHAIN_SERVICE, 'account', 'zelk-session']);
}

/** A successful reply body in the service's envelope. */
export const envelope = (data) => JSON.stringify({ code: 0, message: 'success', data });

/**
 * The usual set-up: the relay stand-in from `startRelay`, a fresh HOME and the application started in
 * it with its stored endpoint naming the relay. With `codexDir`, the HOME has a ~/.codex directory and
 * the application looks for Codex there whatever the caller's CODEX_HOME.
 */
export async function startAppOnRelay(startRelay, { codexDir = false } = {}) {
  const started = { relay: await startRelay() };
  try {
    started.home = makeHome();
    if (codexDir) mkdirSync(join(started.home.home, '.codex'), { recursive: true });
    started.session = await startSession(started.home, codexDir ? { env: { CODEX_HOME: '' } } : {});
    pointAtRelay(started.home, started.relay.url);
    return started;
  } catch (error) {
    // The caller never gets the parts to end: a listening stand-in would keep the test run alive.
    await tearDown(started);
    throw error;
  }
}

/** Ends what a test's set-up started, whichever parts of it got started. */
export async function tearDown({ session, home, relay }) {
  await session?.close();
  await home?.cleanup();
  relay?.server.close();
}
