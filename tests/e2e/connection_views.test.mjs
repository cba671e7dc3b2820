// The connections and backups views of the real page against a relay stand-in on loopback that also
// answers as the connection's model endpoint: create a Codex connection in the dialog, check it,
// enable it (the Codex configuration then carries its key), back the configuration up and restore it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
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

  // The page's own buttons, found by their text inside `scope`, clicked as the page would be.
  const waitFor = async (script, timeoutMs = 30000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await session.execute(script);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const clickButton = async (scope, label) => {
    await waitFor(`return [...document.querySelectorAll(${JSON.stringify(`${scope} button`)})]
      .some((b) => b.innerText.trim() === ${JSON.stringify(label)} && !b.disabled);`);
    const clicked = await session.execute(
      `const b = [...document.querySelectorAll(arguments[0] + ' button')]
         .find((x) => x.innerText.trim() === arguments[1] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      [scope, label],
    );
    assert.equal(clicked, true, `${scope} ${label}`);
  };
  const noticeSays = (title) =>
    waitFor(`return [...document.querySelectorAll('[data-testid=notice]')].some((n) => n.innerText.includes(${JSON.stringify(title)}));`);
  const codexConfig = () => join(home.home, '.codex', 'config.toml');

  it('creates, checks and enables a connection, then backs the configuration up and restores it', async () => {
    const login = await session.invoke('login', { email: 'ada@example.com', password: 'pw' });
    assert.equal(login.ok, true, JSON.stringify(login));
    await session.navigate();
    await session.waitForPage();
    await waitFor('return document.querySelector("[data-testid=app-ready]")?.dataset.phase === "shell";');

    await session.execute('document.querySelector("nav [data-view=connections]").click();');
    await clickButton('.view-header', '新建连接');
    await waitFor('return document.querySelector("[role=dialog] select[name=model]")?.value === "gpt-5-e2e";').catch(async (error) => {
      throw new Error(`${error.message}\n${await session.execute('return document.querySelector("[role=dialog]")?.outerHTML;')}`);
    });
    await clickButton('[role=dialog]', '创建连接');
    await noticeSays('连接已创建');
    const created = [...relay.keys.values()].filter((k) => k.id >= 40);
    assert.deepEqual(created.map((k) => k.name), ['Codex 连接']);

    const card = await waitFor(`return [...document.querySelectorAll('[data-connection]')]
      .find((c) => c.innerText.includes('Codex 连接') && c.innerText.includes('Codex Group'))?.dataset.connection;`);
    const cardScope = `[data-connection="${card}"]`;
    await clickButton(cardScope, '管理连接');
    await clickButton('[role=dialog]', '检测');
    const checkText = await waitFor('return document.querySelector("[data-testid=self-check] .check-recommendation") && document.querySelector("[data-testid=self-check]").innerText;');
    assert.match(checkText, /\d+ ms/);
    const statuses = await session.execute('return [...document.querySelectorAll(".check-list li")].map((l) => l.dataset.status);');
    assert.ok(statuses.length >= 2 && statuses.every((s) => s === 'ok'), `${statuses} ${checkText}`);
    assert.ok(relay.modelRequests.some((r) => r.route === 'POST /v1/responses' && r.authorization === `Bearer ${created[0].key}`));
    await session.execute('document.querySelector("[role=dialog] button[aria-label=关闭]").click();');
    await waitFor('return !document.querySelector("[role=dialog]");');

    await clickButton(cardScope, '启用');
    await noticeSays('Codex 连接 已启用');
    await waitFor(`return document.querySelector(${JSON.stringify(cardScope)})?.innerText.includes('正在使用');`);
    const enabled = readFileSync(codexConfig(), 'utf8');
    assert.ok(enabled.includes(created[0].key), enabled);
    assert.ok(enabled.includes(relay.url), enabled);

    await session.execute('document.querySelector("nav [data-view=backups]").click();');
    const rowsBefore = await waitFor('return document.querySelector(".backup-timeline") && document.querySelectorAll("[data-backup]").length;');
    await session.execute('document.querySelector(".backup-tool[data-tool=codex]").click();');
    await noticeSays('当前配置已备份');
    await waitFor(`return document.querySelectorAll('[data-backup]').length === ${rowsBefore + 1};`);

    writeFileSync(codexConfig(), 'model = "changed-by-hand"\n');
    const newest = await session.execute('return document.querySelector("[data-backup]").dataset.backup;');
    await clickButton(`[data-backup="${newest}"]`, '恢复');
    await noticeSays('配置已恢复');
    assert.ok(existsSync(codexConfig()));
    assert.equal(readFileSync(codexConfig(), 'utf8'), enabled, 'the backed-up configuration is back');
  });
});
