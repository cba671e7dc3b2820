// The main window shown from the menu bar after a start in the background is seen only once its page
// has painted: the X server's own record of the window (tests/tools/window_watch.cpp) shows it mapped
// fully transparent (the window system shows nothing of it then, where a compositor runs), and made
// opaque only when the window holds the page's picture, not the plain window background.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeHome, startTrayProbe, startWindowWatch, stopChild } from './harness.mjs';

describe('main window shown from the menu bar', () => {
  let home;
  let probe;
  let watch;
  let app;
  before(async () => {
    home = makeHome();
    watch = startWindowWatch(home, 'Orvane');
    await watch.until((events) => events.some((e) => e.ready));
    probe = startTrayProbe(home);
    assert.deepEqual(await probe.started, { watcher: true });
    app = launch(home, ['--background']);
  });
  after(async () => {
    probe?.stop();
    watch?.child.kill();
    await stopChild(app);
    await home?.cleanup();
  });

  it('is mapped transparent and made opaque only once the page is drawn in it', async () => {
    await probe.ask('wait');
    assert.deepEqual(watch.events.filter((e) => e.event), [], 'nothing is shown at a background start');
    const { menu } = await probe.ask('read');
    const open = menu.find((m) => m.label === '打开主窗口');
    assert.deepEqual(await probe.ask(`click ${open.id}`), { ok: true });

    const events = await watch.until((all) => {
      const mapped = all.findIndex((e) => e.event === 'map');
      return mapped >= 0 && all.slice(mapped).some((e) => e.event === 'opacity' && e.opacity === 1);
    });
    const mapped = events.findIndex((e) => e.event === 'map');
    const map = events[mapped];
    assert.equal(map.opacity, 0, `mapped while still unpainted: ${JSON.stringify(events)}`);
    const reveal = events.slice(mapped).find((e) => e.event === 'opacity' && e.opacity === 1);
    assert.equal(reveal.window, map.window);
    // A window without the page's picture is one plain colour; the sign-in page has its gradient,
    // its card, its icons and its text.
    assert.ok(reveal.colours > 50 && reveal.dominant < 0.9, `made opaque before the page was drawn: ${JSON.stringify(reveal)}`);
  });
});
