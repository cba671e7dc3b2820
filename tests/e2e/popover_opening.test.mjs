// The popover opened as a person opens it: left clicks on the menu-bar icon in an XEmbed tray and key
// presses, all sent through the X server (xdotool), against a relay stand-in with a subscription.
// Its first opening already shows the page, as the X server's record of what is drawn into the window
// says (not the page's own idea of itself); and every opening takes keys at once: one Escape closes
// it and the first Tab moves the focus, however often it was opened and closed before.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  APP,
  appEnv,
  commandOf,
  makeHome,
  processesOf,
  startSession,
  startWindowWatch,
  visibleWindows,
  waitFor,
  windowGeometry,
} from './harness.mjs';
import { serveRelay, storeSession } from './relay_stand_in.mjs';

const POPOVER_TITLE = '额度状态';
const GROUP = { id: 1, name: 'Codex Pro', description: null, platform: 'openai', subscription_type: 'subscription', status: 'active' };

function startRelay() {
  const routes = {
    'GET /api/v1/user/profile': () => ({ id: 7, username: 'ada', email: 'ada@example.com', balance: 12.5, frozen_balance: 0 }),
    'GET /api/v1/groups/available': () => [GROUP],
    'GET /api/v1/subscriptions/active': () => [
      { id: 5, group_id: 1, status: 'active', group: GROUP, reset_card_count: 2,
        reset_card_batches: [{ remaining: 2, expires_at: '2027-01-15T08:00:00Z' }] },
    ],
    'GET /api/v1/subscriptions/progress': () => [
      { subscription_id: 5, days_remaining: 20, daily: { used: 2.5, limit: 20, percentage: 12.5, reset_in_seconds: 5400 } },
    ],
    'GET /api/v1/keys': () => ({ items: [], total: 0, page: 1, page_size: 100, pages: 1 }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/announcements': () => [],
    'GET /api/v1/usage/stats': () => ({
      total_requests: 987, total_tokens: 2_500_000, total_actual_cost: 1.5, total_input_tokens: 0, total_output_tokens: 0,
      total_cache_tokens: 0, total_cache_creation_tokens: 0, total_cache_read_tokens: 0, total_cost: 1.5, average_duration_ms: 900,
    }),
  };
  return serveRelay(({ route, reply }) => {
    const handler = routes[route];
    return handler ? reply(200, handler()) : reply(404, route);
  });
}

/** Presses `key` (xdotool's name) in the window that has the keyboard focus, through the X server. */
const press = (key) => {
  const out = spawnSync('xdotool', ['key', '--clearmodifiers', key], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
};

// A picture of the popover's page has its card, ring, text and icons: hundreds of colours, none of
// them covering most of the window. An empty panel (the bare window, or the page's background
// without its content) has one colour, or the few of the background's gradient.
const showsPage = (drawn) => drawn.colours > 400 && drawn.dominant < 0.8;

describe('the popover opened with clicks on the menu-bar icon', () => {
  let relay;
  let home;
  let watch;
  let trayer;
  let session;
  let icon;

  const popoverShown = () => visibleWindows(POPOVER_TITLE).length === 1;
  const clickIcon = () => {
    const out = spawnSync('xdotool', ['mousemove', String(icon.x), String(icon.y), 'click', '1'], { encoding: 'utf8' });
    assert.equal(out.status, 0, out.stderr);
  };

  before(async () => {
    relay = await startRelay();
    storeSession(relay.url, { id: 7, username: 'ada', email: 'ada@example.com' });
    home = makeHome();
    watch = startWindowWatch(home, POPOVER_TITLE, { drawn: true });
    await watch.until((events) => events.some((e) => e.ready));
    trayer = spawn('trayer', [], { env: appEnv(home), stdio: 'ignore' });
    // The tray takes the system tray selection once its window is up.
    assert.ok(await waitFor(() => spawnSync('xdotool', ['search', '--class', 'trayer']).status === 0, 15000), 'trayer runs');
    session = await startSession(home);
    const app = processesOf(home).find((pid) => commandOf(pid) === APP);
    // The icon is the application's small window in the tray.
    const found = await waitFor(() => {
      const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app)], { encoding: 'utf8' }).stdout;
      return ids.split('\n').filter(Boolean).map(windowGeometry).find((g) => g.width > 0 && g.width < 100);
    }, 60000);
    assert.ok(found, 'the icon sits in the tray');
    icon = { x: found.x + Math.floor(found.width / 2), y: found.y + Math.floor(found.height / 2) };
    // The driver's own window goes where the popover does not open: a window just mapped shows what
    // was under it until the application draws into it, and nothing but the bare screen may pass for
    // the page there.
    const driverWindow = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app)], { encoding: 'utf8' })
      .stdout.split('\n').filter(Boolean).find((id) => windowGeometry(id).width > 500);
    assert.ok(driverWindow, 'the driver\'s window is shown');
    spawnSync('xdotool', ['windowmove', '--sync', driverWindow, '400', '0']);
    const main = await session.currentWindow();
    const handles = await waitFor(async () => {
      const all = await session.windowHandles();
      return all.length === 2 ? all : null;
    }, 20000);
    assert.ok(handles, 'the session sees its own window and the popover');
    await session.switchTo(handles.find((h) => h !== main));
    assert.equal(await session.execute('return window.__ORVANE__.label;'), 'menubar');
    // What the page heard of the keys, to say so when a case fails.
    await session.execute(`window.__keys = [];
      window.addEventListener('keydown', (e) => window.__keys.push(e.key), true);`);
  });

  after(async () => {
    await session?.close();
    trayer?.kill('SIGTERM');
    watch?.child.kill();
    await home?.cleanup();
    relay?.server.close();
    relay?.server.closeAllConnections();
  });

  it('shows the page at its first opening as soon as at a later one', async () => {
    // Once its page has loaded, the application draws it in the popover's window mapped where no
    // screen is, then hides the window again. The first opening waits for that; an application that
    // never does it is opened all the same, and its first opening tells.
    const outOfSight = (map) => map.x + windowGeometry(String(map.window)).width <= 0;
    const drawnAhead = (events) =>
      events.some((map, i) => map.event === 'map' && outOfSight(map) &&
        events.slice(i).some((e) => e.event === 'unmap' && e.window === map.window));
    const ahead = await watch.until(drawnAhead, 120000).then(() => true, () => false);
    assert.equal(popoverShown(), false, 'hidden until it is opened');

    /**
     * Opens the popover with a click and closes it again; returns how many milliseconds after the
     * window was mapped its page was first drawn in it, and the pictures drawn until then.
     */
    const openAndTime = async () => {
      const since = watch.events.length;
      clickIcon();
      const opening = () => {
        const events = watch.events.slice(since);
        const map = events.find((e) => e.event === 'map' && !outOfSight(e));
        const drawn = events.filter((e) => e.event === 'drawn' && e.window === map?.window && e.ms >= map.ms);
        const page = drawn.findIndex(showsPage);
        return { map, drawn: page < 0 ? drawn : drawn.slice(0, page + 1), page };
      };
      // A bound for a failure only.
      await watch.until(() => opening().page >= 0, 60000);
      const { map, drawn } = opening();
      assert.ok(popoverShown(), `the popover is on the screen: ${JSON.stringify(watch.events.slice(since))}`);
      clickIcon();
      assert.ok(await waitFor(() => !popoverShown(), 20000), 'a second click hides it');
      return { ms: drawn.at(-1).ms - map.ms, pictures: drawn.map((d) => `${d.ms - map.ms} ms: ${d.colours} colours`) };
    };
    const first = await openAndTime();
    const later = [];
    for (let i = 0; i < 3; i += 1) later.push(await openAndTime());
    // A later opening shows the frame the view kept from the opening before, as soon as the machine
    // lets the application draw it. The first one must not wait for more than that: the machine's
    // pace comes from the later ones, measured alongside.
    const slowest = Math.max(...later.map((o) => o.ms));
    const report = `first opening: ${JSON.stringify(first)}; later ones: ${JSON.stringify(later)}; drawn ahead: ${ahead}`;
    console.log(report);
    assert.ok(first.ms <= 2 * slowest + 500, `the first opening showed an empty panel that long: ${report}`);
  });

  it('takes the first key of every opening: one Escape closes it, one Tab moves the focus', async () => {
    /** Opens the popover with a click and waits until its page has the keyboard focus. */
    const open = async () => {
      assert.equal(popoverShown(), false);
      clickIcon();
      assert.ok(await waitFor(popoverShown, 20000), 'a click opens the popover');
      const [id] = visibleWindows(POPOVER_TITLE);
      assert.ok(await waitFor(() => spawnSync('xdotool', ['getwindowfocus'], { encoding: 'utf8' }).stdout.trim() === id, 20000),
        'the opened popover has the keyboard focus');
      await session.waitUntil('return document.hasFocus();', 20000);
      await session.execute('window.__keys.length = 0;');
    };
    const closesWithOneEscape = async (round, what) => {
      press('Escape');
      const hidden = await waitFor(() => !popoverShown(), 10000);
      assert.ok(hidden, `round ${round}, ${what}: one Escape closes the popover (the page heard ${JSON.stringify(await session.execute('return window.__keys;'))})`);
    };

    for (let round = 1; round <= 3; round += 1) {
      // Escape as the opening's first key.
      await open();
      await closesWithOneEscape(round, 'first key');

      // Tab as the opening's first key: it reaches a control of the page at once.
      await open();
      await session.execute('window.__before = document.activeElement;');
      press('Tab');
      const moved = await waitFor(() => session.execute(
        `const el = document.activeElement;
         return el !== window.__before && el !== document.body && !!el.closest('.orvane-popover');`), 10000);
      assert.ok(moved, `round ${round}: the first Tab moves the focus (the page heard ${JSON.stringify(await session.execute('return window.__keys;'))})`);
      await closesWithOneEscape(round, 'after Tab');
    }
  });
});
