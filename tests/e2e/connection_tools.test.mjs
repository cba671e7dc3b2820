// The connection tools through the real page, against one loopback server that plays both the relay
// service and the group's model endpoint: the model catalog of a group, the import preview of the
// live Codex configuration and its import with a new key (the file must stay byte for byte as it
// was), and the deep check of a stored and of the imported connection with a real minimal request.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { KEYCHAIN_SERVICE, makeHome, startSession } from './harness.mjs';
import { appDatabase, clearSession, envelope, listenOnLoopback, sqlite, storeSession } from './relay_stand_in.mjs';

const ACCOUNT_KEY = 'sk-e2e-account-key';
const LIVE_KEY = 'sk-e2e-live-key-not-in-the-account';
const CREATED_KEY = 'sk-e2e-created-key';
const GROUP = { id: 1, name: 'Codex Group', platform: 'openai', subscription_type: 'standard', status: 'active' };

function storeSecret(account, secret) {
  const out = spawnSync('secret-tool', ['store', '--label=Orvane e2e', 'service', KEYCHAIN_SERVICE, 'account', account], {
    input: secret,
    encoding: 'utf8',
  });
  assert.equal(out.status, 0, out.stderr);
}

function startServer() {
  const requests = [];
  const keys = [{ id: 21, key: ACCOUNT_KEY, name: 'Existing', group_id: 1, status: 'active', group: GROUP }];
  const relayRoutes = {
    'GET /api/v1/groups/available': () => [GROUP],
    'GET /api/v1/keys': () => ({ items: keys, total: keys.length, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/channels/available': () => [],
    'GET /api/v1/user/profile': () => ({ id: 7, username: 'e2e', email: 'e2e@example.com', balance: 1, frozen_balance: 0 }),
    'GET /api/v1/subscriptions/active': () => [],
    'GET /api/v1/subscriptions/progress': () => [],
    'GET /api/v1/announcements': () => [],
    'POST /api/v1/keys': (body) => {
      const created = { id: 31, key: CREATED_KEY, name: body.name, group_id: body.group_id, status: 'active', group: GROUP };
      keys.push(created);
      return created;
    },
  };
  const server = createServer((req, res) => {
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', () => {
      const path = req.url.split('?')[0];
      requests.push({ method: req.method, url: req.url, authorization: req.headers.authorization ?? null, body: raw });
      res.setHeader('content-type', 'application/json');
      if (req.method === 'GET' && path === '/v1/models') {
        const known = [`Bearer ${ACCOUNT_KEY}`, `Bearer ${CREATED_KEY}`].includes(req.headers.authorization);
        res.statusCode = known ? 200 : 401;
        res.end(JSON.stringify(known ? { data: [{ id: 'gpt-5-e2e', display_name: 'GPT-5 e2e' }] } : { error: { message: 'bad key' } }));
        return;
      }
      if (req.method === 'POST' && path === '/v1/responses') {
        res.end(JSON.stringify({ id: 'resp-e2e', output_text: 'OK' }));
        return;
      }
      const route = relayRoutes[`${req.method} ${path}`];
      if (!route) {
        res.statusCode = 404;
        res.end(JSON.stringify({ code: 404, message: `no route ${req.method} ${path}` }));
        return;
      }
      res.end(envelope(route(raw ? JSON.parse(raw) : null)));
    });
  });
  // 127.0.0.2: a loopback address that the import does not take for a local proxy (it skips
  // configurations naming 127.0.0.1 or localhost).
  return listenOnLoopback(server, { requests }, { host: '127.0.0.2' });
}

describe('connection tools through the page', () => {
  let home;
  let session;
  let relay;
  let liveConfig;
  let liveBytes;

  before(async () => {
    relay = await startServer();
    home = makeHome();
    storeSession(relay.url);
    mkdirSync(join(home.home, '.codex'), { recursive: true });
    liveConfig = join(home.home, '.codex', 'config.toml');
    writeFileSync(
      liveConfig,
      `model = "gpt-5-e2e"\nmodel_provider = "relay"\n\n[model_providers.relay]\nname = "relay"\n` +
        `base_url = "${relay.url}/v1"\nexperimental_bearer_token = "${LIVE_KEY}"\n`,
      { mode: 0o644 },
    );
    liveBytes = readFileSync(liveConfig);
    session = await startSession(home, { env: { CODEX_HOME: '' } });
  });
  after(async () => {
    await session?.close();
    clearSession();
    spawnSync('secret-tool', ['clear', 'service', KEYCHAIN_SERVICE, 'account', 'connection:conn-e2e']);
    home?.cleanup();
    relay?.server.close();
  });

  it('offers the models of a group from its own endpoint', async () => {
    const result = await session.invoke('get_connection_options', { provider: 'codex', groupId: 1 });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.source, 'upstream');
    assert.equal(result.value.groupId, 1);
    assert.deepEqual(result.value.models, [
      { id: 'gpt-5-e2e', displayName: 'GPT-5 e2e', description: null, reasoningLevels: [], defaultReasoningLevel: null },
    ]);
    const asked = relay.requests.find((r) => r.url.startsWith('/v1/models'));
    assert.equal(asked.url, '/v1/models?client_version=0.1.0');
    assert.equal(asked.authorization, `Bearer ${ACCOUNT_KEY}`);

    const refused = await session.invoke('get_connection_options', { provider: 'claude', groupId: 1 });
    assert.deepEqual(refused, { ok: false, value: 'Provider 与 Group 类型不兼容' });
  });

  let candidate;
  it('previews the live Codex configuration as a candidate for a new key', async () => {
    const preview = await session.invoke('preview_connection_imports');
    assert.equal(preview.ok, true, JSON.stringify(preview));
    assert.deepEqual(preview.value.warnings, []);
    assert.equal(preview.value.candidates.length, 1);
    candidate = preview.value.candidates[0];
    assert.equal(candidate.sourceKind, 'live');
    assert.equal(candidate.sourcePath, '~/.codex/config.toml');
    assert.equal(candidate.keyStrategy, 'create_managed');
    assert.equal(candidate.keyHint, `sk-e••••ount（${LIVE_KEY.length} 位）`);
    assert.deepEqual(candidate.compatibleGroups.map((g) => g.id), [1]);
    assert.deepEqual(readFileSync(liveConfig), liveBytes);
    assert.equal(statSync(liveConfig).mode & 0o777, 0o644);
  });

  it('checks a stored connection against its model endpoint with a real minimal request', async () => {
    const db = appDatabase(home);
    sqlite(
      db,
      `INSERT INTO connections (id, name, provider, kind, group_id, group_name, group_platform, api_endpoint,
         model, reasoning_effort, state, created_at, remote_api_key_id, remote_key_ownership)
       VALUES ('conn-e2e', 'Stored', 'codex', 'zelk', 1, 'Codex Group', 'openai', '${relay.url}/', NULL, NULL,
         'ready', '2026-01-01T00:00:00+00:00', 21, 'server');`,
    );
    storeSecret('connection:conn-e2e', ACCOUNT_KEY);

    const check = await session.invoke('check_connection_connectivity', { connectionId: 'conn-e2e' });
    assert.equal(check.ok, true, JSON.stringify(check));
    assert.equal(check.value.ok, true, JSON.stringify(check.value));
    assert.equal(check.value.message, '深度体检通过');
    assert.equal(check.value.modelCount, 1);
    assert.equal(check.value.model, 'gpt-5-e2e');  // no default model: the first listed one
    assert.deepEqual(check.value.checks.map((c) => `${c.id}:${c.status}`), ['config:ok', 'models:ok', 'request:ok']);
    assert.equal(check.value.checks[0].detail, `${relay.url} · Responses`);
    const real = relay.requests.find((r) => r.method === 'POST' && r.url === '/v1/responses');
    assert.equal(real.authorization, `Bearer ${ACCOUNT_KEY}`);
    assert.deepEqual(JSON.parse(real.body), {
      input: 'Reply with OK.', max_output_tokens: 16, model: 'gpt-5-e2e', store: false, stream: false,
    });

    const missing = await session.invoke('check_connection_connectivity', { connectionId: 'official:codex' });
    assert.deepEqual(missing, { ok: false, value: '连接不存在或已被删除' });
  });

  it('imports the candidate with a new key and checks the new connection end to end', async () => {
    const imported = await session.invoke('import_connection_candidate', {
      input: { candidateId: candidate.id, groupId: 1, name: 'Imported' },
    });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const connection = imported.value.connections.find((c) => c.name === 'Imported');
    assert.ok(connection, JSON.stringify(imported.value.connections));
    assert.equal(connection.remoteKeyOwnership, 'server');
    assert.equal(connection.state, 'ready');
    assert.equal(connection.apiEndpoint, relay.url);
    const create = relay.requests.find((r) => r.method === 'POST' && r.url === '/api/v1/keys');
    assert.deepEqual(JSON.parse(create.body), { name: 'Imported', group_id: 1 });

    // The scanned file is exactly as it was.
    assert.deepEqual(readFileSync(liveConfig), liveBytes);
    assert.equal(statSync(liveConfig).mode & 0o777, 0o644);

    const check = await session.invoke('check_connection_connectivity', { connectionId: connection.id });
    assert.equal(check.ok, true, JSON.stringify(check));
    assert.equal(check.value.ok, true, JSON.stringify(check.value));
    assert.equal(check.value.message, '深度体检通过');
    assert.equal(check.value.modelCount, 1);
    assert.equal(check.value.model, 'gpt-5-e2e');
    assert.deepEqual(check.value.checks.map((c) => `${c.id}:${c.status}`), ['config:ok', 'models:ok', 'request:ok']);
    const real = relay.requests.filter((r) => r.method === 'POST' && r.url === '/v1/responses').at(-1);
    assert.equal(real.authorization, `Bearer ${CREATED_KEY}`);
    assert.deepEqual(JSON.parse(real.body), {
      input: 'Reply with OK.', max_output_tokens: 16, model: 'gpt-5-e2e', store: false, stream: false,
    });
  });
});
