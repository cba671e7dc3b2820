// Account data through the real page against a fake relay on loopback: the application starts
// signed in (a session in the test keyring names the fake relay as its server) and the page calls
// the announcement, promotion, payment and usage commands.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { makeHome, startSession } from './harness.mjs';
import { clearSession, envelope, storeSession } from './relay_stand_in.mjs';

describe('account data through the page', () => {
  let home;
  let session;
  let relay;
  const requests = [];
  let readAttempts = 0;

  before(async () => {
    relay = createServer((req, res) => {
      requests.push({ method: req.method, url: req.url, headers: req.headers });
      res.setHeader('content-type', 'application/json');
      const route = `${req.method} ${req.url}`;
      if (route === 'GET /api/v1/announcements?unread_only=1') {
        res.end(envelope([{ id: 3, title: '<b>维护</b>', content: 'c', notify_mode: 'popup',
          created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-01T00:00:00Z' }]));
      } else if (route === 'POST /api/v1/announcements/3/read') {
        readAttempts += 1;
        res.statusCode = readAttempts === 1 ? 503 : 200;
        res.end(readAttempts === 1 ? JSON.stringify({ code: 503, message: 'busy' }) : envelope(null));
      } else if (route === 'GET /api/v1/desktop/promotions') {
        res.end(envelope({ schema_version: 1, items: [
          { id: 'B', title: 'b', target_url: 'https://example.com/b', icon: 'link', surfaces: ['overview'], enabled: true },
          { id: 'a', title: 'a', target_url: 'http://example.com/a', icon: 'link', surfaces: ['overview'], enabled: true },
        ] }));
      } else if (route === 'GET /api/v1/payment/checkout-info') {
        res.end(envelope({ methods: [], global_min: 1, global_max: 100, plans: [], balance_disabled: false,
          balance_recharge_multiplier: 1, subscription_usd_to_cny_rate: 7, recharge_fee_rate: 0 }));
      } else if (req.url.startsWith('/api/v1/usage/errors?')) {
        res.statusCode = 403;
        res.end(JSON.stringify({ message: '未开放' }));
      } else {
        res.statusCode = 404;
        res.end(JSON.stringify({ code: 404, message: 'not scripted' }));
      }
    });
    await new Promise((r) => relay.listen(0, '127.0.0.1', r));
    storeSession(`http://127.0.0.1:${relay.address().port}`);
    home = makeHome();
    session = await startSession(home);
  });

  after(async () => {
    await session?.close();
    relay?.close();
    clearSession();
    await home?.cleanup();
  });

  it('lists the unread announcements with the bearer token', async () => {
    const answer = await session.invoke('list_announcements', { unreadOnly: true });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.value, [{ id: 3, title: '<b>维护</b>', content: 'c', notifyMode: 'popup', startsAt: null,
      endsAt: null, readAt: null, createdAt: '2026-01-01T00:00:00Z', updatedAt: '2026-01-01T00:00:00Z' }]);
    const sent = requests.find((r) => r.url === '/api/v1/announcements?unread_only=1');
    assert.equal(sent.headers.authorization, 'Bearer e2e-access');
  });

  it('marks an announcement read, retrying once under the same key', async () => {
    assert.deepEqual(await session.invoke('mark_announcement_read', { announcementId: 3 }), { ok: true, value: null });
    const writes = requests.filter((r) => r.method === 'POST' && r.url === '/api/v1/announcements/3/read');
    assert.equal(writes.length, 2);
    assert.match(writes[0].headers['idempotency-key'], /^zelk-desktop-announcement-read-[0-9a-f-]{36}$/);
    assert.equal(writes[1].headers['idempotency-key'], writes[0].headers['idempotency-key']);
    assert.deepEqual(await session.invoke('mark_announcement_read', { announcementId: 0 }), { ok: false, value: '公告标识无效' });
  });

  it('keeps only the valid promotions', async () => {
    const answer = await session.invoke('list_desktop_promotions');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(answer.value.map((p) => [p.id, p.ctaLabel]), [['b', '打开']]);
  });

  it('answers the payment information in the page key style', async () => {
    const answer = await session.invoke('get_payment_checkout_info');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(answer.value.globalMax, 100);
    assert.equal(answer.value.helpText, '');
  });

  it('validates usage filters before sending and shows a closed failed-request view', async () => {
    assert.deepEqual(await session.invoke('query_usage_records', { input: { pageSize: 101 } }),
      { ok: false, value: '每页数量需为 1–100' });
    const answer = await session.invoke('query_usage_errors', { input: { model: 'a b' } });
    assert.deepEqual(answer, { ok: true, value: { enabled: false, disabledReason: '未开放', items: [], total: 0,
      page: 1, pageSize: 20, pages: 1 } });
    assert.ok(requests.some((r) => r.url === '/api/v1/usage/errors?page=1&page_size=20&model=a+b'));
    assert.ok(!requests.some((r) => r.url.startsWith('/api/v1/usage?')));
  });
});
