// Switching through the real page: sign in against a relay stand-in on loopback, activate a managed
// Codex connection, then check the tool's config.toml on disk and open the pre-switch backup's
// encrypted container with the installation's master key from the Secret Service.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createDecipheriv } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { appEnv, makeHome, startSession } from './harness.mjs';
import { appDatabase, loginReply, serveRelay, sqlite, tearDown } from './relay_stand_in.mjs';

const SECRET = 'sk-e2e-switch-secret';
const OFFICIAL = `# the user's own setup
model = "o3"
model_provider = "custom"

[model_providers.custom]
name = "OpenAI"
requires_openai_auth = true
supports_websockets = true
wire_api = "responses"
`;

/** The relay service as the switch needs it: login, the key by id and the public settings. */
function startRelay() {
  const requests = [];
  const group = { id: 1, name: 'Codex Group', platform: 'openai', subscription_type: 'standard', status: 'active' };
  const routes = {
    'POST /api/v1/auth/login': loginReply,
    'GET /api/v1/keys/11': () => ({ id: 11, key: SECRET, name: 'Work', group_id: 1, status: 'active', group }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
  };
  return serveRelay(({ req, body, route, reply }) => {
    requests.push({ route, authorization: req.headers.authorization ?? null, body });
    const answer = routes[route];
    return answer ? reply(200, answer()) : reply(404, route);
  }, { requests });
}

/** The backup master key as the application stored it in the Secret Service. */
function masterKey(env) {
  const out = spawnSync('secret-tool', ['lookup', 'account', 'backup-master-key'], { encoding: 'utf8', env });
  assert.equal(out.status, 0, out.stderr);
  const key = Buffer.from(out.stdout.trim(), 'base64');
  assert.equal(key.length, 32);
  return key;
}

function openContainer(bytes, key) {
  assert.equal(bytes.subarray(0, 7).toString('latin1'), 'ZELKBK1');
  const nonce = bytes.subarray(7, 19);
  const tag = bytes.subarray(bytes.length - 16);
  const decipher = createDecipheriv('chacha20-poly1305', key, nonce, { authTagLength: 16 });
  decipher.setAuthTag(tag);
  return Buffer.concat([decipher.update(bytes.subarray(19, bytes.length - 16)), decipher.final()]).toString('utf8');
}

describe('activation through the page', () => {
  let home;
  let session;
  let relay;
  before(async () => {
    relay = await startRelay();
    home = makeHome();
    mkdirSync(join(home.home, '.codex'), { recursive: true });
    writeFileSync(join(home.home, '.codex', 'config.toml'), OFFICIAL, { mode: 0o644 });
    writeFileSync(join(home.home, '.codex', 'auth.json'), '{"auth_mode":"chatgpt","tokens":{"id_token":"x"}}');
    session = await startSession(home, { env: { CODEX_HOME: '' } });
    // The application created its database at start-up; the stored endpoint names the relay, and
    // the managed connection is bound to remote key 11 (its key is fetched from the relay).
    const db = appDatabase(home);
    sqlite(
      db,
      `INSERT INTO app_settings(key, value) VALUES ('desktop_endpoint:url', '${relay.url}');
       INSERT INTO connections (id, name, provider, kind, group_id, group_name, group_platform, api_endpoint,
         model, reasoning_effort, state, created_at, remote_api_key_id, remote_key_ownership)
       VALUES ('conn-e2e', 'Work', 'codex', 'zelk', 1, 'Codex Group', 'openai', '${relay.url}', 'gpt-5', 'high',
         'ready', '2026-01-01T00:00:00+00:00', 11, 'server');`,
    );
  });
  after(() => tearDown({ session, home, relay }));

  it('signs in and switches Codex to the managed connection', async () => {
    const login = await session.invoke('login', { email: 'ada@example.com', password: 'pw' });
    assert.equal(login.ok, true, JSON.stringify(login));
    assert.equal(login.value.status, 'authenticated');

    const result = await session.invoke('activate_connection', { connectionId: 'conn-e2e' });
    assert.equal(result.ok, true, JSON.stringify(result));
    const { activatedAt, providerStatus, ...answer } = result.value;
    assert.deepEqual(
      { ...answer, backupId: typeof answer.backupId },
      {
        connectionId: 'conn-e2e',
        connectionName: 'Work',
        provider: 'codex',
        backupId: 'string',
        changedFiles: ['.codex/config.toml'],
        restartHint: '请重启 Codex 使配置生效',
      },
    );
    // The switch's time and the tool's state after it, for a page that cannot read a new snapshot.
    assert.match(activatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);
    assert.deepEqual(
      { mode: providerStatus.mode, activeConnectionId: providerStatus.activeConnectionId },
      { mode: 'zelk', activeConnectionId: 'conn-e2e' },
    );
    assert.ok(relay.requests.some((r) => r.route === 'GET /api/v1/keys/11' && r.authorization === 'Bearer access-e2e'));

    const configPath = join(home.home, '.codex', 'config.toml');
    const config = readFileSync(configPath, 'utf8');
    assert.match(config, /^model_provider = "custom"$/m);
    assert.match(config, /^model = "gpt-5"$/m);
    assert.match(config, /^model_reasoning_effort = "high"$/m);
    assert.ok(config.includes(`base_url = "${relay.url}"`), config);
    assert.ok(config.includes(`experimental_bearer_token = "${SECRET}"`), config);
    assert.ok(config.startsWith("# the user's own setup\n"), config);
    assert.equal(statSync(configPath).mode & 0o777, 0o600);

    // The pre-switch backup: owner-only, sealed, holding the official file as it was.
    const backupPath = join(home.dataDir, 'backups', `${result.value.backupId}.zelkbackup`);
    assert.equal(statSync(backupPath).mode & 0o777, 0o600);
    const container = readFileSync(backupPath);
    assert.equal(container.includes(Buffer.from('o3')), false);
    const manifest = JSON.parse(openContainer(container, masterKey(appEnv(home))));
    assert.deepEqual(Object.keys(manifest), ['version', 'provider', 'created_at', 'files']);
    assert.equal(manifest.version, 1);
    assert.equal(manifest.provider, 'codex');
    assert.match(manifest.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?\+00:00$/);
    assert.deepEqual(manifest.files, [
      { path: configPath, existed: true, contents_base64: Buffer.from(OFFICIAL).toString('base64'), unix_mode: 0o100644 },
    ]);

    // The database follows: the connection is active and the official baseline is the backup.
    assert.equal(
      sqlite(appDatabase(home),
        "SELECT state FROM connections WHERE id = 'conn-e2e'; SELECT value FROM app_settings WHERE key IN ('active:codex', 'official_baseline:codex') ORDER BY key;"),
      `active\nconn-e2e\n${result.value.backupId}\n`,
    );
    const again = await session.invoke('activate_connection', { connectionId: 'conn-e2e' });
    assert.equal(again.value.restartHint, '该 Connection 已经是当前目标');
  });
});
