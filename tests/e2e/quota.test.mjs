// Subscription quota through the real page and the native snapshot: a relay stand-in on loopback
// reports a subscription with its windows and reset cards; the overview and the subscriptions view
// show its figures, and spending a reset card posts to the service and shows the cards left.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { loginReply, serveRelay, startAppOnRelay, tearDown } from './relay_stand_in.mjs';

const GROUP = { id: 1, name: 'Codex Pro', description: null, platform: 'openai', subscription_type: 'subscription', status: 'active' };

function startRelay() {
  const state = { cards: 2 };
  const requests = [];
  const subscription = () => ({
    id: 5, group_id: 1, status: 'active', group: GROUP, reset_card_count: state.cards,
    reset_card_batches: state.cards > 0 ? [{ remaining: state.cards, expires_at: '2027-01-15T08:00:00Z' }] : [],
  });
  const fixed = {
    'POST /api/v1/auth/login': loginReply,
    'GET /api/v1/user/profile': () => ({ id: 7, username: 'ada', email: 'ada@example.com', balance: 12.5, frozen_balance: 0 }),
    'GET /api/v1/groups/available': () => [GROUP],
    'GET /api/v1/subscriptions/active': () => [subscription()],
    'GET /api/v1/subscriptions/progress': () => [{
      subscription_id: 5,
      daily: { used: 2.5, limit: 20, percentage: state.cards === 2 ? 12.5 : 0, reset_in_seconds: 5400 },
      weekly: { used: 40, limit: 100, percentage: 40, reset_in_seconds: 300000 },
      days_remaining: 20,
    }],
    'GET /api/v1/keys': () => ({ items: [], total: 0, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/announcements': () => [],
    'POST /api/v1/subscriptions/5/use-reset-card': () => {
      state.cards -= 1;
      return subscription();
    },
  };
  return serveRelay(({ route, reply }) => {
    requests.push(route);
    const handler = fixed[route];
    return handler ? reply(200, handler()) : reply(404, route);
  }, { requests, state });
}

describe('subscription quota through the page', () => {
  let home;
  let session;
  let relay;
  before(async () => {
    ({ relay, home, session } = await startAppOnRelay(startRelay));
  });
  after(() => tearDown({ session, home, relay }));

  const text = () => session.execute('return document.body.innerText;');

  it('shows the live figures and spends a reset card', async () => {
    const login = await session.invoke('login', { email: 'ada@example.com', password: 'pw' });
    assert.equal(login.ok, true, JSON.stringify(login));
    await session.execute('window.location.reload();');
    await session.waitForPage();
    await session.waitUntil('return !!document.querySelector("[data-testid=overview-quota]");');
    assert.match(await session.execute('return document.querySelector("[data-testid=overview-quota]").innerText;'), /Codex[\s\S]*剩余 87%[\s\S]*×2/);

    await session.click('nav [data-view=subscriptions]');
    await session.waitUntil('return !!document.querySelector("[data-testid=subscription-card]");');
    const card = await session.execute('return document.querySelector("[data-testid=subscription-card]").innerText;');
    for (const expected of ['Codex Pro', '88%', '$2.5 / $20', '60%', '$40 / $100', '剩余 20 天', '×2', '2 次将于']) {
      assert.ok(card.includes(expected), `${expected} in ${card}`);
    }
    await session.click('[data-testid=subscription-card] button.wide');
    await session.waitUntil('return !!document.querySelector("[role=dialog]");');
    await session.execute(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.includes('确认使用 1 次')).click();`);
    await session.waitUntil('return !document.querySelector("[role=dialog]");');
    assert.ok(relay.requests.includes('POST /api/v1/subscriptions/5/use-reset-card'));
    await session.waitUntil('return document.body.innerText.includes("剩余 1 次重置机会");');
    assert.ok((await text()).includes('100%'));
  });
});
