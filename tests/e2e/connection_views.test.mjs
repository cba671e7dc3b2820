// The connections and backups views of the real page against a relay stand-in on loopback that also
// answers as the connection's model endpoint: create a Codex connection in the dialog, check it,
// enable it (the Codex configuration then carries its key), back the configuration up and restore it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton, notice } from './harness.mjs';
import { keyRecords, loginReply, serveRelay, startAppOnRelay, tearDown } from './relay_stand_in.mjs';

const GROUP = { id: 1, name: 'Codex Group', description: null, platform: 'openai', subscription_type: 'standard', status: 'active' };

function startRelay() {
  // One key of the account made on the web: the model catalog asks the group's endpoint with it.
  const { keys, answer: answerKeys } = keyRecords([{ id: 31, key: 'sk-e2e-server-31', name: 'Team', group_id: 1, status: 'active' }]);
  const modelRequests = [];
  const fixed = {
    'POST /api/v1/auth/login': loginReply,
    'GET /api/v1/user/profile': () => ({ id: 7, username: 'ada', email: 'ada@example.com', balance: 12.5, frozen_balance: 0 }),
    'GET /api/v1/groups/available': () => [GROUP],
    'GET /api/v1/subscriptions/active': () => [],
    'GET /api/v1/subscriptions/progress': () => [],
    'GET /api/v1/keys': () => ({ items: [...keys.values()], total: keys.size, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/announcements': () => [],
    'GET /api/v1/desktop/promotions': () => [],
  };
  return serveRelay((call) => {
    const { req, route, json, reply } = call;
    // The model endpoint of the connection: the relay's own address, as its public settings name none.
    if (route === 'GET /v1/models' || route === 'POST /v1/responses') {
      modelRequests.push({ route, authorization: req.headers.authorization ?? '' });
      if (route === 'GET /v1/models') return json(200, { data: [{ id: 'gpt-5-e2e', display_name: 'GPT-5 E2E' }] });
      return json(200, { id: 'resp_1', object: 'response', output: [{ type: 'message', content: [{ type: 'output_text', text: 'ok' }] }] });
    }
    if (fixed[route]) return reply(200, fixed[route]());
    if (answerKeys(call)) return;
    return reply(404, route);
  }, { keys, modelRequests });
}

describe('connections and backups views of the real page', () => {
  let home;
  let session;
  let relay;
  before(async () => {
    ({ relay, home, session } = await startAppOnRelay(startRelay, { codexDir: true }));
  });
  after(() => tearDown({ session, home, relay }));

  const codexConfig = () => join(home.home, '.codex', 'config.toml');

  it('creates, checks and enables a connection, then backs the configuration up and restores it', async () => {
    const login = await session.invoke('login', { email: 'ada@example.com', password: 'pw' });
    assert.equal(login.ok, true, JSON.stringify(login));
    await session.navigate();
    await session.waitForPage();
    await session.waitUntil('return document.querySelector("[data-testid=app-ready]")?.dataset.phase === "shell";', 30000);

    await session.execute('document.querySelector("nav [data-view=connections]").click();');
    await clickButton(session, '.view-header', '新建连接');
    await session.waitUntil('return document.querySelector("[role=dialog] select[name=model]")?.value === "gpt-5-e2e";', 30000).catch(async (error) => {
      throw new Error(`${error.message}\n${await session.execute('return document.querySelector("[role=dialog]")?.outerHTML;')}`);
    });
    await clickButton(session, '[role=dialog]', '创建连接');
    await notice(session, '连接已创建');
    const created = [...relay.keys.values()].filter((k) => k.id >= 40);
    assert.deepEqual(created.map((k) => k.name), ['Codex 连接']);

    const card = await session.waitUntil(`return [...document.querySelectorAll('[data-connection]')]
      .find((c) => c.innerText.includes('Codex 连接') && c.innerText.includes('Codex Group'))?.dataset.connection;`, 30000);
    const cardScope = `[data-connection="${card}"]`;
    await clickButton(session, cardScope, '管理连接');
    await clickButton(session, '[role=dialog]', '检测');
    const checkText = await session.waitUntil('return document.querySelector("[data-testid=self-check] .check-recommendation") && document.querySelector("[data-testid=self-check]").innerText;', 30000);
    assert.match(checkText, /\d+ ms/);
    const statuses = await session.execute('return [...document.querySelectorAll(".check-list li")].map((l) => l.dataset.status);');
    assert.ok(statuses.length >= 2 && statuses.every((s) => s === 'ok'), `${statuses} ${checkText}`);
    assert.ok(relay.modelRequests.some((r) => r.route === 'POST /v1/responses' && r.authorization === `Bearer ${created[0].key}`));
    await session.execute('document.querySelector("[role=dialog] button[aria-label=关闭]").click();');
    await session.waitUntil('return !document.querySelector("[role=dialog]");', 30000);

    await clickButton(session, cardScope, '启用');
    await notice(session, 'Codex 连接 已启用');
    await session.waitUntil(`return document.querySelector(${JSON.stringify(cardScope)})?.innerText.includes('正在使用');`, 30000);
    const enabled = readFileSync(codexConfig(), 'utf8');
    assert.ok(enabled.includes(created[0].key), enabled);
    assert.ok(enabled.includes(relay.url), enabled);

    await session.execute('document.querySelector("nav [data-view=backups]").click();');
    const rowsBefore = await session.waitUntil('return document.querySelector(".backup-timeline") && document.querySelectorAll("[data-backup]").length;', 30000);
    await session.execute('document.querySelector(".backup-tool[data-tool=codex]").click();');
    await notice(session, '当前配置已备份');
    await session.waitUntil(`return document.querySelectorAll('[data-backup]').length === ${rowsBefore + 1};`, 30000);

    writeFileSync(codexConfig(), 'model = "changed-by-hand"\n');
    const newest = await session.execute('return document.querySelector("[data-backup]").dataset.backup;');
    await clickButton(session, `[data-backup="${newest}"]`, '恢复');
    await notice(session, '配置已恢复');
    assert.ok(existsSync(codexConfig()));
    assert.equal(readFileSync(codexConfig(), 'utf8'), enabled, 'the backed-up configuration is back');
  });
});
