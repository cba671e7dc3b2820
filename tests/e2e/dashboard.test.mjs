// The dashboard and the connection commands through the real page: sign in against a relay
// stand-in on loopback that keeps its API keys as records, read the snapshot, create a connection,
// enable one of the service's keys (which switches Codex to it), delete the created one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { keyRecords, loginReply, serveRelay, startAppOnRelay, tearDown } from './relay_stand_in.mjs';

const GROUP = { id: 1, name: 'Codex Group', description: null, platform: 'openai', subscription_type: 'standard', status: 'active' };

/** The relay service with the keys of the account as records that the requests change. */
function startRelay() {
  const { keys, answer: answerKeys } = keyRecords(
    [{ id: 31, key: 'sk-e2e-server-31', name: 'Team', group_id: 1, status: 'active' }],
    { deletes: true },
  );
  const requests = [];
  const fixed = {
    'POST /api/v1/auth/login': loginReply,
    'GET /api/v1/user/profile': () => ({ id: 7, username: '', email: 'ada@example.com', balance: 12.5, frozen_balance: 0.5 }),
    'GET /api/v1/groups/available': () => [GROUP],
    'GET /api/v1/subscriptions/active': () => [{ id: 5, group_id: 1, status: 'active', group: GROUP }],
    'GET /api/v1/subscriptions/progress': () => [
      { subscription_id: 5, daily: { used: 1, limit: 10, percentage: 10 }, days_remaining: 20 },
    ],
    'GET /api/v1/keys': () => ({ items: [...keys.values()], total: keys.size, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/announcements': () => [],
  };
  return serveRelay((call) => {
    const { route, body, reply } = call;
    requests.push({ route, body });
    if (fixed[route]) return reply(200, fixed[route]());
    if (answerKeys(call)) return;
    return reply(404, route);
  }, { requests, keys });
}

describe('dashboard and connections through the page', () => {
  let home;
  let session;
  let relay;
  before(async () => {
    ({ relay, home, session } = await startAppOnRelay(startRelay, { codexDir: true }));
  });
  after(() => tearDown({ session, home, relay }));

  const ok = (result) => {
    assert.equal(result.ok, true, JSON.stringify(result));
    return result.value;
  };
  const ids = (snapshot) => snapshot.connections.map((c) => c.id);

  it('reads the snapshot, creates, enables and deletes connections', async () => {
    ok(await session.invoke('login', { email: 'ada@example.com', password: 'pw' }));

    const first = ok(await session.invoke('get_dashboard_snapshot', {}));
    assert.deepEqual(first.account, {
      id: 7, username: 'ada', email: 'ada@example.com', balance: 12.5, frozenBalance: 0.5, planLabel: 'Codex Group',
    });
    assert.deepEqual(first.dataIssues, []);
    assert.deepEqual(ids(first), ['official:codex', 'official:claude', 'official:gemini']);
    assert.deepEqual(first.serverConnections.map((c) => c.id), ['server:31:codex']);
    assert.equal(first.subscriptions[0].daily.limit, 10);
    assert.equal(first.serverUrl, relay.url);
    assert.deepEqual(first.providerStatuses.map((s) => s.mode), ['unconfigured', 'unconfigured', 'unconfigured']);

    const created = ok(await session.invoke('create_connection', {
      input: { name: ' Mine ', provider: 'codex', groupId: 1, model: 'gpt-5', reasoningEffort: null },
    }));
    const mine = created.connections.find((c) => c.name === 'Mine');
    assert.ok(mine, JSON.stringify(created.connections));
    assert.equal(mine.remoteKeyOwnership, 'server');
    assert.equal(mine.apiEndpoint, relay.url);
    assert.equal(relay.keys.get(40).name, 'Mine');
    assert.deepEqual(created.connectionReconciliations.map((r) => r.status), ['ok']);

    const enabled = ok(await session.invoke('enable_server_connection', { candidateId: 'server:31:codex' }));
    assert.equal(enabled.connectionId, 'server-31-codex');
    assert.equal(enabled.connectionName, 'Team');
    const config = readFileSync(join(home.home, '.codex', 'config.toml'), 'utf8');
    assert.ok(config.includes('experimental_bearer_token = "sk-e2e-server-31"'), config);

    const deleted = ok(await session.invoke('delete_connection', { connectionId: mine.id }));
    assert.equal(relay.keys.has(40), false);
    assert.deepEqual(ids(deleted), ['official:codex', 'server-31-codex', 'official:claude', 'official:gemini']);
    assert.equal(deleted.connections[1].state, 'active');
    assert.equal(deleted.providerStatuses[0].activeConnectionId, 'server-31-codex');
    assert.deepEqual(deleted.serverConnections, []);

    const refused = await session.invoke('delete_connection', { connectionId: 'server-31-codex' });
    assert.deepEqual(refused, { ok: false, value: '当前连接正在使用，请先切换到官方账号或其他连接' });
  });
});
