// Signing in with a second factor through the page bridge of the real binary, against a fake relay
// on the loopback port the build's discovery base names; after a restart the user is still signed in.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, startSession } from './harness.mjs';
import { discoveryBase, serveRelay, tearDown } from './relay_stand_in.mjs';

/** A relay that speaks the service's envelope and records what it was sent. */
function startRelay(base) {
  const requests = [];
  const user = { id: 42, username: 'ada', email: 'ada@example.com', balance: 3.5, frozen_balance: 0 };
  return serveRelay(({ req, body, json, reply }) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers, body });
    // Routes match the whole request target: a query where none belongs finds no route.
    const route = `${req.method} ${req.url}`;
    if (route === 'GET /api/v1/desktop/discovery') {
      return json(200, { code: 0, data: { control_plane_url: base, schema_version: 1 } });
    }
    if (route === 'POST /api/v1/auth/login') {
      return json(200, {
        code: 0,
        data: { requires_2fa: true, temp_token: 'temp-1', user_email_masked: 'a***@example.com' },
      });
    }
    if (route === 'POST /api/v1/auth/login/2fa') {
      if (JSON.parse(body).totp_code !== '123456') return reply(400, '验证码错误');
      return json(200, {
        code: 0,
        data: { access_token: 'access-e2e', refresh_token: 'refresh-e2e', expires_in: 3600, user },
      });
    }
    return reply(404, `no route ${route}`);
  }, { requests }, { port: Number(new URL(base).port) });
}

describe('login session', () => {
  let home;
  let relay;
  let base;
  let session;
  before(async () => {
    base = discoveryBase();
    relay = await startRelay(base);
    home = makeHome();
  });
  after(() => tearDown({ session, home, relay }));

  it('signs in with a second factor and stays signed in after a restart', async () => {
    session = await startSession(home);
    assert.deepEqual(await session.invoke('auth_status'), {
      ok: true,
      value: { authenticated: false, serverUrl: null, user: null },
    });
    assert.deepEqual(await session.invoke('login', { email: ' ada@example.com ', password: 'pw ' }), {
      ok: true,
      value: { status: 'requires_2fa', user: null, tempToken: 'temp-1', emailHint: 'a***@example.com' },
    });
    assert.deepEqual(await session.invoke('login_2fa', { tempToken: 'temp-1', code: '000000' }), {
      ok: false,
      value: '验证码错误',
    });
    const signedIn = { id: 42, username: 'ada', email: 'ada@example.com' };
    assert.deepEqual(await session.invoke('login_2fa', { tempToken: 'temp-1', code: ' 123456 ' }), {
      ok: true,
      value: { status: 'authenticated', user: signedIn, tempToken: null, emailHint: null },
    });
    const login = relay.requests.find((r) => r.url === '/api/v1/auth/login');
    assert.equal(login.body, '{"email":"ada@example.com","password":"pw "}');
    assert.equal(login.headers['user-agent'], 'Orvane/0.1.0');
    assert.equal(login.headers.authorization, undefined);
    const second = relay.requests.filter((r) => r.url === '/api/v1/auth/login/2fa').at(-1);
    assert.equal(second.body, '{"temp_token":"temp-1","totp_code":"123456"}');

    await session.close();
    session = await startSession(home);
    assert.deepEqual(await session.invoke('auth_status'), {
      ok: true,
      value: { authenticated: true, serverUrl: base, user: signedIn },
    });
    assert.deepEqual(await session.invoke('login_2fa', { tempToken: 'temp-1', code: '123456' }), {
      ok: false,
      value: '双重验证会话已失效，请重新登录',
    });
  });
});
