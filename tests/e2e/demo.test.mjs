// The demo as `scripts/run --demo` runs it once built (scripts/run-demo, here with the test build):
// the demo account signs in through the page and every view reads its data from the stand-in relay;
// the tools' stand-in official logins let each tool switch to the relay and back; the connection
// form offers the group's models, and each tool's connection passes its self-check; quitting ends the stand-in and removes the demo's home and its
// keyring items.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  APP,
  KEYCHAIN_SERVICE,
  clickButton,
  endProcessesOf,
  makeHome,
  notice,
  startSession,
  startTrayProbe,
  waitFor,
} from './harness.mjs';
import { DEMO_EMAIL, DEMO_PASSWORD } from './demo_relay.mjs';
import { discoveryBase } from './relay_stand_in.mjs';

const RUN_DEMO = resolve(import.meta.dirname, '../../scripts/run-demo');
const phaseIs = (name) => `return document.querySelector('[data-testid=app-ready]')?.dataset.phase === ${JSON.stringify(name)};`;

/** The accounts of the keyring items under the application's keychain service. */
function keyringAccounts() {
  const out = spawnSync('secret-tool', ['search', '--all', 'service', KEYCHAIN_SERVICE], { encoding: 'utf8' });
  return [...`${out.stdout}\n${out.stderr}`.matchAll(/^attribute\.account = (.*)$/gm)].map((m) => m[1]).sort();
}

describe('the demo', () => {
  let home;
  let probe;
  let session;
  let demoHome;
  const base = discoveryBase();
  before(async () => {
    home = makeHome();
    const tmp = join(home.home, 'tmp');
    mkdirSync(tmp);
    // A watcher of the test's own takes the menu-bar item, whose "退出" ends the demo.
    probe = startTrayProbe(home);
    assert.deepEqual(await probe.started, { watcher: true });
    session = await startSession(home, {
      launcher: [RUN_DEMO, APP],
      env: { TMPDIR: tmp, ORVANE_DEMO_PORT: new URL(base).port },
    });
    const [made] = readdirSync(tmp).filter((name) => name.startsWith('orvane-demo-'));
    assert.ok(made, 'the demo made its home');
    demoHome = join(tmp, made);
  });
  after(async () => {
    await session?.close();
    probe?.stop();
    // The application runs with the demo's home, not the test's.
    if (demoHome) await endProcessesOf({ home: demoHome });
    await home?.cleanup();
  });

  const ok = async (cmd, args = {}) => {
    const answer = await session.invoke(cmd, args);
    assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };

  it('signs the demo account in through the page, and every view reads its data', async () => {
    await session.waitUntil(phaseIs('signin'));
    await session.type('input[name=email]', DEMO_EMAIL);
    await session.type('input[name=password]', DEMO_PASSWORD);
    await session.click('form[data-step=credentials] button[type=submit]');
    await session.waitUntil(phaseIs('shell'));

    const snapshot = await ok('get_dashboard_snapshot');
    assert.deepEqual(snapshot.dataIssues, []);
    assert.equal(snapshot.account.email, DEMO_EMAIL);
    assert.deepEqual(snapshot.serverConnections.map((c) => c.id), ['server:31:codex']);
    assert.equal(snapshot.subscriptions[0].daily.percentage, 31);
    assert.equal(snapshot.unreadAnnouncementCount, 1);
    // Each tool is signed in to its own account, as far as the application can tell.
    assert.deepEqual(
      snapshot.providerStatuses.map((s) => [s.provider, s.mode, s.officialAccountDetected]),
      [['codex', 'official', true], ['claude', 'official', true], ['gemini', 'official', true]],
    );
    assert.equal((await ok('list_announcements', { unreadOnly: false })).length, 2);
    assert.equal((await ok('list_desktop_promotions')).length, 1);
    assert.equal((await ok('get_payment_checkout_info')).plans.length, 2);
    const records = await ok('query_usage_records', { input: { page: 1, pageSize: 20 } });
    assert.equal(records.items.length, 8);
    assert.equal((await ok('query_usage_stats', { input: {} })).totalRequests, 8);
    const errors = await ok('query_usage_errors', { input: {} });
    assert.equal(errors.enabled, true);
    assert.equal((await ok('get_usage_error_detail', { errorId: errors.items[0].id })).upstreamStatusCode, 429);
  });

  it('offers each group\'s models: from its endpoint with the account\'s key, else from the service', async () => {
    const options = async (provider, groupId) => {
      const catalog = await ok('get_connection_options', { provider, groupId });
      return [catalog.source, catalog.models.map((m) => m.id)];
    };
    assert.deepEqual(await options('codex', 1), ['upstream', ['gpt-5-codex', 'gpt-5']]);
    assert.deepEqual(await options('claude', 2), ['server_catalog', ['claude-sonnet-4-5', 'claude-opus-4-1']]);
    assert.deepEqual(await options('gemini', 3), ['server_catalog', ['gemini-2.5-pro', 'gemini-2.5-flash']]);
    const codex = (await ok('get_connection_options', { provider: 'codex', groupId: 1 })).models[0];
    assert.equal(codex.defaultReasoningLevel, 'medium');
    assert.deepEqual(codex.reasoningLevels.map((l) => l.effort), ['low', 'medium', 'high']);
  });

  it('switches Codex to a relay connection made in the form, and back to its official login', async () => {
    const codexConfig = join(demoHome, '.codex', 'config.toml');
    await session.execute('document.querySelector("nav [data-view=connections]").click();');
    await clickButton(session, '.view-header', '新建连接');
    // The form's model list holds the group's models, not only "跟随上游默认".
    await session.waitUntil('return document.querySelector("[role=dialog] select[name=model]")?.value === "gpt-5-codex";', 30000);
    const offered = await session.execute('return [...document.querySelectorAll("[role=dialog] select[name=model] option")].map((o) => o.textContent);');
    assert.deepEqual(offered.slice(-2), ['GPT-5 Codex', 'GPT-5'], JSON.stringify(offered));
    await clickButton(session, '[role=dialog]', '创建连接');
    await notice(session, '连接已创建');

    const card = await session.waitUntil(`return [...document.querySelectorAll('[data-connection]')]
      .find((c) => c.innerText.includes('Codex 连接'))?.dataset.connection;`, 30000);
    await clickButton(session, `[data-connection="${card}"]`, '启用');
    await notice(session, 'Codex 连接 已启用');
    assert.match(readFileSync(codexConfig, 'utf8'), /experimental_bearer_token = "sk-/);

    // The connection's self-check reaches the stand-in's model list and its answer to a real request.
    await clickButton(session, `[data-connection="${card}"]`, '管理连接');
    await clickButton(session, '[role=dialog]', '检测');
    const checked = await session.waitUntil(`const text = document.querySelector('[role=dialog] .self-check')?.innerText ?? '';
      return !text.includes('检测中') && text.includes(' ms') && text;`, 30000);
    assert.match(checked, /深度体检通过/, checked);
    assert.match(checked, /最小请求成功/, checked);
    await session.click('[role=dialog] button[aria-label=关闭]');
    await session.waitUntil('return !document.querySelector("[role=dialog]");');

    const official = '[data-connection="official:codex"]';
    await clickButton(session, official, '切回官方');
    await notice(session, '已切回');
    await session.waitUntil(`return document.querySelector(${JSON.stringify(official)})?.innerText.includes('正在使用');`, 30000);
    const back = readFileSync(codexConfig, 'utf8');
    assert.doesNotMatch(back, /experimental_bearer_token|base_url/, back);
    assert.match(back, /model_provider = "custom"/);
  });

  it('switches Claude Code and Gemini CLI to the relay and back to their official logins', async () => {
    const toolFile = { claude: join(demoHome, '.claude', 'settings.json'), gemini: join(demoHome, '.gemini', '.env') };
    for (const [provider, groupId, model] of [['claude', 2, 'claude-sonnet-4-5'], ['gemini', 3, 'gemini-2.5-pro']]) {
      const created = await ok('create_connection', {
        input: { name: `演示 ${provider}`, provider, groupId, model, reasoningEffort: null },
      });
      const connection = created.connections.find((c) => c.name === `演示 ${provider}`);
      const check = await ok('check_connection_connectivity', { connectionId: connection.id });
      assert.deepEqual(
        [check.ok, check.message, check.model, check.checks.map((c) => c.status)],
        [true, '深度体检通过', model, ['ok', 'ok', 'ok']],
        JSON.stringify(check),
      );
      await ok('activate_connection', { connectionId: connection.id });
      assert.match(readFileSync(toolFile[provider], 'utf8'), /sk-/, provider);
      const result = await ok('activate_connection', { connectionId: `official:${provider}` });
      assert.equal(result.connectionId, `official:${provider}`);
      assert.ok(result.changedFiles.length > 0, JSON.stringify(result));
      const after = existsSync(toolFile[provider]) ? readFileSync(toolFile[provider], 'utf8') : '';
      assert.doesNotMatch(after, /sk-/, provider);
    }
    const snapshot = await ok('get_dashboard_snapshot');
    assert.deepEqual(snapshot.providerStatuses.map((s) => s.activeConnectionId), ['official:codex', 'official:claude', 'official:gemini']);
  });

  it('shows every value of the usage table whole in the real window, at each text size', async () => {
    // The figures' columns are sized for their longest value; WebKitGTK draws the digits of the
    // dates a little wider than the browser of the page tests does.
    const faults = `return [...document.querySelectorAll('[data-testid=records-table] td')].flatMap((cell) =>
        (cell.children.length > 0 ? [...cell.children] : [cell]).filter((line) => {
          const cut = line.scrollWidth > line.clientWidth + 1;
          return cut && !(getComputedStyle(line).textOverflow === 'ellipsis' && line.title === line.textContent);
        }).map((line) => line.textContent));`;
    for (const scale of ['standard', 'comfortable', 'large']) {
      await session.execute(`localStorage.setItem('zelk-font-scale', ${JSON.stringify(scale)}); location.reload();`);
      await session.waitForPage();
      await session.waitUntil(phaseIs('shell'));
      await session.click('nav [data-view=usage]');
      await session.waitUntil("return document.querySelectorAll('[data-testid=records-table] tbody tr').length === 8;");
      assert.equal(await session.execute("return document.documentElement.dataset.fontScale;"), scale);
      assert.deepEqual(await session.execute(faults), [], scale);
      // The longest date of a year, whatever today's is.
      const widest = await session.execute(`const cell = document.querySelector('[data-testid=records-table] tbody td');
        cell.textContent = '12月28日 23:59';
        return cell.scrollWidth <= cell.clientWidth + 1 || cell.scrollWidth + ' > ' + cell.clientWidth;`);
      assert.equal(widest, true, `${scale}: the date is cut`);
    }
  });

  it('quitting stops the stand-in and removes the demo home and the demo\'s keyring items', async () => {
    const accounts = keyringAccounts();
    assert.ok(accounts.includes('zelk-session') && accounts.includes('backup-master-key'), accounts.join(' '));
    assert.ok(accounts.some((a) => a.startsWith('connection:')), accounts.join(' '));

    assert.match((await probe.ask('wait')).registered, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    const { menu } = await probe.ask('read');
    const quit = menu.find((m) => m.label === '退出');
    assert.deepEqual(await probe.ask(`click ${quit.id}`), { ok: true });
    assert.ok(await waitFor(() => !existsSync(demoHome), 30000), 'the demo home is removed');
    assert.deepEqual(keyringAccounts(), []);
    await assert.rejects(fetch(`${base}/api/v1/desktop/discovery`), 'the stand-in relay has stopped');
  });
});
