// The real page in the real binary against a fake relay: boot, sign-in with a second factor, the
// window shell, sign-out, all through the page's own controls.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, startSession } from './harness.mjs';
import { discoveryBase, serveRelay, tearDown } from './relay_stand_in.mjs';

/** A relay with one account behind a second factor and nothing else on it. */
function startRelay(base) {
  const requests = [];
  const user = { id: 42, username: 'ada', email: 'ada@example.com', balance: 3.5, frozen_balance: 0 };
  const policy = {
    schema_version: 1, current_version: '0.1.0', latest_version: '0.1.0', minimum_supported_version: '0.1.0',
    update_available: false, update_required: false, enforcement_enabled: false,
  };
  const routes = {
    'GET /api/v1/desktop/discovery': { control_plane_url: base, schema_version: 1 },
    'GET /api/v1/desktop/update-policy': policy,
    'POST /api/v1/auth/login': { requires_2fa: true, temp_token: 'temp-1', user_email_masked: 'a***@example.com' },
    'GET /api/v1/user/profile': user,
    'GET /api/v1/groups/available': [],
    'GET /api/v1/subscriptions/active': [],
    'GET /api/v1/subscriptions/progress': [],
    'GET /api/v1/settings/public': { api_base_url: null },
    'GET /api/v1/announcements': [],
    'GET /api/v1/desktop/promotions': { schema_version: 1, items: [] },
    'POST /api/v1/auth/logout': {},
  };
  return serveRelay(({ req, body, route, json, reply }) => {
    requests.push({ method: req.method, url: req.url, body });
    if (route === 'POST /api/v1/auth/login/2fa') {
      if (JSON.parse(body).totp_code !== '123456') return reply(400, '验证码错误');
      return json(200, { code: 0, data: { access_token: 'access-ui', refresh_token: 'refresh-ui', expires_in: 3600, user } });
    }
    if (route === 'GET /api/v1/keys') return json(200, { code: 0, data: { items: [], total: 0, page: 1, page_size: 100, pages: 0 } });
    const data = routes[route];
    if (data === undefined) return reply(404, `no route ${route}`);
    return json(200, { code: 0, data });
  }, { requests }, { port: Number(new URL(base).port) });
}

const phaseIs = (name) => `return document.querySelector('[data-testid=app-ready]')?.dataset.phase === ${JSON.stringify(name)};`;

describe('front end in the application', () => {
  let home;
  let relay;
  let session;
  before(async () => {
    relay = await startRelay(discoveryBase());
    home = makeHome();
  });
  after(() => tearDown({ session, home, relay }));

  it('boots to sign-in, signs in with a second factor, shows the shell and signs out', async () => {
    session = await startSession(home);
    await session.waitUntil(phaseIs('signin'));
    await session.type('input[name=email]', ' ada@example.com ');
    await session.type('input[name=password]', 'pw ');
    await session.click('form[data-step=credentials] button[type=submit]');
    await session.element('input[name=code]');
    assert.ok((await session.execute('return document.body.innerText;')).includes('a***@example.com'));

    await session.type('input[name=code]', '000 000');
    await session.click('form[data-step=code] button[type=submit]');
    assert.equal(
      await session.waitUntil("return document.querySelector('.form-error')?.textContent;"),
      '验证码错误',
    );
    await session.type('input[name=code]', '123 456');
    await session.click('form[data-step=code] button[type=submit]');
    await session.waitUntil(phaseIs('shell'));
    assert.equal(await session.execute("return document.querySelector('.profile-text strong').textContent;"), 'ada');
    const login = relay.requests.find((r) => r.url === '/api/v1/auth/login');
    assert.equal(login.body, '{"email":"ada@example.com","password":"pw "}');
    assert.equal(relay.requests.filter((r) => r.url === '/api/v1/auth/login/2fa').at(-1).body, '{"temp_token":"temp-1","totp_code":"123456"}');

    await session.click('[data-testid=profile-button]');
    // Signing out has begun once the button is disabled (or is already over).
    await session.clickUntil(
      '.signout-panel button',
      "return !!document.querySelector('.signout-panel button')?.disabled"
        + " || document.querySelector('[data-testid=app-ready]')?.dataset.phase === 'signin';",
    );
    await session.waitUntil(phaseIs('signin'));
    assert.deepEqual(await session.invoke('auth_status'), {
      ok: true,
      value: { authenticated: false, serverUrl: null, user: null },
    });
  });
});
