// The demo relay that `scripts/run --demo` starts, with the real application built against its
// address: started the way the script starts it, it lets the demo account sign in through the page,
// every view's data reads from it, and it stops when told to.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { makeHome, startSession } from './harness.mjs';
import { DEMO_EMAIL, DEMO_PASSWORD } from './demo_relay.mjs';
import { discoveryBase } from './relay_stand_in.mjs';

const phaseIs = (name) => `return document.querySelector('[data-testid=app-ready]')?.dataset.phase === ${JSON.stringify(name)};`;

describe('demo relay', () => {
  let relay;
  let home;
  let session;
  before(async () => {
    const port = new URL(discoveryBase()).port;
    relay = spawn(process.execPath, [join(import.meta.dirname, 'demo_relay.mjs'), port], { stdio: ['ignore', 'pipe', 'inherit'] });
    const [line] = await once(createInterface({ input: relay.stdout }), 'line');
    assert.equal(line, `listening http://127.0.0.1:${port}`);
    home = makeHome();
  });
  after(async () => {
    await session?.close();
    await home?.cleanup();
    if (relay.exitCode === null) relay.kill('SIGKILL');
  });

  it('signs the demo account in through the page, and every view reads its data', async () => {
    session = await startSession(home);
    await session.waitUntil(phaseIs('signin'));
    await session.type('input[name=email]', DEMO_EMAIL);
    await session.type('input[name=password]', DEMO_PASSWORD);
    await session.click('form[data-step=credentials] button[type=submit]');
    await session.waitUntil(phaseIs('shell'));

    const ok = async (cmd, args = {}) => {
      const answer = await session.invoke(cmd, args);
      assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
      return answer.value;
    };
    const snapshot = await ok('get_dashboard_snapshot');
    assert.deepEqual(snapshot.dataIssues, []);
    assert.equal(snapshot.account.email, DEMO_EMAIL);
    assert.deepEqual(snapshot.serverConnections.map((c) => c.id), ['server:31:codex']);
    assert.equal(snapshot.subscriptions[0].daily.percentage, 31);
    assert.equal(snapshot.unreadAnnouncementCount, 1);
    assert.equal((await ok('list_announcements', { unreadOnly: false })).length, 2);
    assert.equal((await ok('list_desktop_promotions')).length, 1);
    assert.equal((await ok('get_payment_checkout_info')).plans.length, 2);
    const records = await ok('query_usage_records', { input: { page: 1, pageSize: 20 } });
    assert.equal(records.items.length, 8);
    assert.equal((await ok('query_usage_stats', { input: {} })).totalRequests, 8);
    const errors = await ok('query_usage_errors', { input: {} });
    assert.equal(errors.enabled, true);
    assert.equal((await ok('get_usage_error_detail', { errorId: errors.items[0].id })).upstreamStatusCode, 429);
    await ok('get_connection_options', { provider: 'codex', groupId: 1 });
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

  it('stops on SIGTERM', async () => {
    relay.kill('SIGTERM');
    const [code] = await once(relay, 'exit');
    assert.equal(code, 0);
  });
});
