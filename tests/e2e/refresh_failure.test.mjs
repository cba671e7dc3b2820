// A switch while the relay is out of reach, through the real page: Codex is switched back to its own
// login with the relay stand-in stopped. The switch is local and goes through; the snapshot read after
// it needs the relay and fails. The connections and the overview then show the switch (not the state
// before it), the window says that the refresh failed, and once the relay answers again it refreshes
// by itself and the notice goes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton, makeHome, notice, startSession, waitInPage } from './harness.mjs';
import { signInToDemo, startDemoRelay } from './demo_relay.mjs';

const OFFICIAL = `model = "o3"
model_provider = "custom"

[model_providers.custom]
name = "OpenAI"
requires_openai_auth = true
supports_websockets = true
wire_api = "responses"
`;

/** Stops the stand-in: it takes no new connection and drops the ones the application keeps open. */
function stopRelay(relay) {
  return new Promise((resolve) => {
    relay.server.close(resolve);
    relay.server.closeAllConnections();
  });
}

/** Starts the stopped stand-in again on the port the application knows. */
function restartRelay(relay) {
  const port = Number(new URL(relay.url).port);
  return new Promise((resolve, reject) => {
    relay.server.once('error', reject);
    relay.server.listen(port, '127.0.0.1', resolve);
  });
}

describe('a switch while the relay is out of reach', () => {
  let relay;
  let home;
  let session;
  before(async () => {
    relay = await startDemoRelay();
    home = makeHome();
    mkdirSync(join(home.home, '.codex'), { recursive: true });
    writeFileSync(join(home.home, '.codex', 'config.toml'), OFFICIAL);
    writeFileSync(join(home.home, '.codex', 'auth.json'), '{"auth_mode":"chatgpt","tokens":{"id_token":"x"}}');
    session = await startSession(home, { env: { CODEX_HOME: '' } });
    await signInToDemo(session, home, relay.url);
  });
  after(async () => {
    await session?.close();
    await home?.cleanup();
    relay?.server.close();
    relay?.server.closeAllConnections();
  });

  const cardText = (id) => session.execute('return document.querySelector(`[data-connection="${arguments[0]}"]`)?.innerText ?? "";', [id]);

  it('shows the switch, says the refresh failed, and refreshes once the relay is back', async () => {
    // Codex on a managed connection first: the service's key, enabled while the relay answers.
    await session.execute('document.querySelector("nav [data-view=connections]").click();');
    await clickButton(session, '[data-testid=server-connections]', '启用');
    await notice(session, '已从服务器启用');
    const managed = await waitInPage(session, `return [...document.querySelectorAll('[data-connection]')]
      .find((c) => c.innerText.includes('正在使用') && c.dataset.connection !== 'official:codex')?.dataset.connection;`);
    assert.ok(readFileSync(join(home.home, '.codex', 'config.toml'), 'utf8').includes('sk-demo-web-31'));

    await stopRelay(relay);
    await clickButton(session, '[data-connection="official:codex"]', '切回官方');
    await notice(session, '已切回 OpenAI Official');
    const config = readFileSync(join(home.home, '.codex', 'config.toml'), 'utf8');
    assert.ok(!config.includes('sk-demo-web-31'), config);

    // The cards follow the switch: the official login is current, the managed connection is not.
    await waitInPage(session, 'return document.querySelector(\'[data-connection="official:codex"]\')?.innerText.includes("正在使用");');
    assert.match(await cardText('official:codex'), /当前/);
    assert.doesNotMatch(await cardText(managed), /当前|正在使用/);
    // And the window says it could not refresh, and why.
    const failure = await waitInPage(session, 'return document.querySelector("[data-testid=refresh-failure]")?.innerText;');
    assert.match(failure, /^刷新失败：\S/);
    assert.equal(await session.execute('return document.querySelector("[data-testid=refresh-failure]").getAttribute("role");'), 'alert');

    await session.execute('document.querySelector("nav [data-view=overview]").click();');
    const recent = await waitInPage(session, `return [...document.querySelectorAll('.metric')]
      .find((m) => m.innerText.includes('最近切换'))?.innerText;`);
    assert.match(recent, /刚刚/);

    // The relay answers again: the window reads the snapshot again by itself, and the notice goes.
    await restartRelay(relay);
    await waitInPage(session, 'return !document.querySelector("[data-testid=refresh-failure]");', [], 120000);
    await session.execute('document.querySelector("nav [data-view=connections]").click();');
    await waitInPage(session, 'return document.querySelector(\'[data-connection="official:codex"]\')?.innerText.includes("正在使用");');
    assert.doesNotMatch(await cardText(managed), /当前|正在使用/);
  });
});
