// The menu-bar item through a StatusNotifierWatcher of the test's own on the run's session bus: the
// item registers, shows the brand mark, "Orvane" and the signed-out menu; its left click opens the
// popover window and a second one hides it; menu entries show the main window and quit the app.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { exited, launch, makeHome, startTrayProbe, stopChild, visibleWindows, waitFor } from './harness.mjs';

function entry(menu, label) {
  for (const item of menu) {
    if (item.label === label) return item;
    const inner = item.children ? entry(item.children, label) : undefined;
    if (inner) return inner;
  }
  return undefined;
}

describe('menu-bar item', () => {
  let home;
  let probe;
  let app;
  before(async () => {
    home = makeHome();
    probe = startTrayProbe(home);
    assert.deepEqual(await probe.started, { watcher: true });
    app = launch(home, ['--background']);
  });
  after(async () => {
    probe?.stop();
    await stopChild(app);
    await home?.cleanup();
  });

  it('registers with the watcher and shows the start-up display', async () => {
    const { registered } = await probe.ask('wait');
    assert.match(registered, /^org\.kde\.StatusNotifierItem-\d+-1$/);
    const item = await probe.ask('read');
    assert.equal(item.tooltip, 'Orvane');
    assert.equal(item.title, '');
    assert.deepEqual({ width: item.icon.width, height: item.icon.height, bytes: item.icon.bytes }, {
      width: 32,
      height: 32,
      bytes: 4096,
    });
    assert.ok(item.icon.visiblePixels > 100, 'the brand mark has visible pixels');
    const labels = item.menu.map((m) => (m.type === 'separator' ? '---' : m.label));
    assert.deepEqual(labels, ['打开主窗口', '打开服务网页', '---', '登录后可从这里快速切换', '---', '刷新状态', '退出']);
    assert.equal(entry(item.menu, '登录后可从这里快速切换').enabled, false);
  });

  it('toggles the popover with a left click and shows the main window from the menu', async () => {
    assert.equal(visibleWindows('额度状态').length, 0);
    assert.deepEqual(await probe.ask('activate 900 5'), { ok: true });
    assert.ok((await waitFor(() => visibleWindows('额度状态').length === 1)), 'popover shown');
    assert.deepEqual(await probe.ask('activate 900 5'), { ok: true });
    assert.ok((await waitFor(() => visibleWindows('额度状态').length === 0)), 'popover hidden again');

    assert.equal(visibleWindows('Orvane').length, 0);
    const { menu } = await probe.ask('read');
    assert.deepEqual(await probe.ask(`click ${entry(menu, '打开主窗口').id}`), { ok: true });
    assert.ok((await waitFor(() => visibleWindows('Orvane').length === 1)), 'main window shown');
  });

  it('opens the popover above a click at the bottom of the screen, not over it', async () => {
    // The test session's screen is 1600×1000 and has no panels: a click 10 pixels above its bottom
    // edge is where an icon in a bottom bar would be.
    assert.deepEqual(await probe.ask('activate 900 990'), { ok: true });
    const [id] = await waitFor(() => { const ids = visibleWindows('额度状态'); return ids.length === 1 && ids; });
    const geometry = Object.fromEntries(
      spawnSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' }).stdout.trim().split('\n').map((line) => line.split('=')),
    );
    assert.equal(Number(geometry.Y) + Number(geometry.HEIGHT), 990 - 2, JSON.stringify(geometry));
    assert.equal(Number(geometry.X), 900 - 277);
    assert.deepEqual(await probe.ask('activate 900 990'), { ok: true });
    assert.ok((await waitFor(() => visibleWindows('额度状态').length === 0)), 'popover hidden again');
  });

  it('quits with exit code 0 from the menu', async () => {
    const { menu } = await probe.ask('read');
    assert.deepEqual(await probe.ask(`click ${entry(menu, '退出').id}`), { ok: true });
    assert.equal(await exited(app, 15000), 0);
  });
});
