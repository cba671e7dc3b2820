// Signing in with a second factor through the page bridge of the real binary, against a fake relay
// on the loopback port the build's discovery base names; after a restart the user is still signed in.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR, makeHome, startSession } from './harness.mjs';

function discoveryBase() {
  const cache = readFileSync(join(BUILD_DIR, 'CMakeCache.txt'), 'utf8');
  const match = /^ORVANE_DISCOVERY_BASE:STRING=(.*)$/m.exec(cache);
  const base = match ? match[1].trim() : '';
  assert.match(
    base,
    /^http:\/\/127\.0\.0\.1:\d+$/,
    'the end-to-end build needs -DORVANE_DISCOVERY_BASE=http://127.0.0.1:<port> (scripts/test sets it)',
  );
  return base;
}

/** A relay that speaks the service's envelope and records what it was sent. */
function startRelay(base) {
  const requests = [];
  const envelope = (res, status, body) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  const user = { id: 42, username: 'ada', email: 'ada@example.com', balance: 3.5, frozen_balance: 0 };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const route = `${req.method} ${req.url}`;
      if (route === 'GET /api/v1/desktop/discovery') {
        return envelope(res, 200, { code: 0, data: { control_plane_url: base, schema_version: 1 } });
      }
      if (route === 'POST /api/v1/auth/login') {
        return envelope(res, 200, {
          code: 0,
          data: { requires_2fa: true, temp_token: 'temp-1', user_email_masked: 'a***@example.com' },
        });
      }
      if (route === 'POST /api/v1/auth/login/2fa') {
        if (JSON.parse(body).totp_code !== '123456') return envelope(res, 400, { code: 400, message: '验证码错误' });
        return envelope(res, 200, {
          code: 0,
          data: { access_token: 'access-e2e', refresh_token: 'refresh-e2e', expires_in: 3600, user },
        });
      }
      return envelope(res, 404, { code: 404, message: `no route ${route}` });
    });
  });
  const port = Number(new URL(base).port);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, requests }));
  });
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
  after(async () => {
    await session?.close();
    await home?.cleanup();
    relay?.server.close();
  });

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
