// The menu-bar item through a StatusNotifierWatcher of the test's own on the run's session bus: the
// item registers, shows the brand mark, "Orvane" and the signed-out menu; its left click opens the
// popover window and a second one hides it; menu entries show the main window and quit the app. In
// an XEmbed tray the icon's tooltip gives way to the popover its click opens.
import { after, afterEach, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  BUILD_DIR,
  appEnv,
  exited,
  launch,
  mainLoopRunning,
  makeHome,
  startTrayProbe,
  stopChild,
  visibleWindows,
  waitFor,
} from './harness.mjs';

function entry(menu, label) {
  for (const item of menu) {
    if (item.label === label) return item;
    const inner = item.children ? entry(item.children, label) : undefined;
    if (inner) return inner;
  }
  return undefined;
}

// The icon in an XEmbed tray is a window titled "Orvane" too, of the icon's size.
const width = (id) => Number(/WIDTH=(\d+)/.exec(spawnSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' }).stdout)?.[1] ?? 0);
const visibleMainWindow = () => visibleWindows('Orvane').find((id) => width(id) > 300);
const mainWindowShown = async () => {
  const id = await waitFor(visibleMainWindow, 40000);
  assert.ok(id, 'the main window is shown');
  return id;
};
// What the application printed on its standard error, for the warnings check once it ended.
const collectStderr = (app) => {
  const text = { value: '' };
  app.stderr.on('data', (d) => (text.value += d));
  return text;
};

/**
 * Starts a case's desktop and the application in it: a StatusNotifierWatcher of the test's own
 * (`tray: 'watcher'`, as `probe`), an XEmbed system tray (`tray: 'xembed'`, as `trayer`) or neither,
 * then the binary with `args` (as `app`, its standard error collected in `stderr.value`). Resolves
 * once the application finished its set-up (its item registered with the watcher, or its main loop
 * answers) and, with `mainWindow`, showed its main window (its id as `shown`). Everything started
 * runs with `home`, so `home.stopApps()` ends what a failed start left behind.
 */
async function startDesktop(home, { tray = 'none', args = [], mainWindow = false } = {}) {
  const desktop = {};
  if (tray === 'watcher') {
    desktop.probe = startTrayProbe(home);
    assert.deepEqual(await desktop.probe.started, { watcher: true });
  } else if (tray === 'xembed') {
    desktop.trayer = spawn('trayer', [], { env: appEnv(home), stdio: 'ignore' });
    // The tray takes the system tray selection once its window is up.
    assert.ok(await waitFor(() => spawnSync('xdotool', ['search', '--class', 'trayer']).status === 0, 15000), 'trayer runs');
  }
  desktop.app = launch(home, args);
  desktop.stderr = collectStderr(desktop.app);
  if (desktop.probe) {
    assert.match((await desktop.probe.ask('wait')).registered, /^org\.kde\.StatusNotifierItem-\d+-1$/);
  } else {
    assert.ok(await mainLoopRunning(desktop.app), 'the application finished its set-up');
  }
  if (mainWindow) desktop.shown = await mainWindowShown();
  return desktop;
}

describe('menu-bar item', () => {
  let home;
  let probe;
  let app;
  before(async () => {
    home = makeHome();
    ({ probe, app } = await startDesktop(home, { tray: 'watcher', args: ['--background'] }));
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

  // Before any case shows the main window: with no window manager, a main window that takes the
  // keyboard focus a moment after it was shown would hide the popover again, and this case clicks twice.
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

  it('quits with exit code 0 from the menu', async () => {
    const { menu } = await probe.ask('read');
    assert.deepEqual(await probe.ask(`click ${entry(menu, '退出').id}`), { ok: true });
    assert.equal(await exited(app, 15000), 0);
  });
});

// A launch that arrives as the application quits must not be answered by the instance that is going
// away (its window would never show): it waits for the lock and becomes the next instance.
describe('a launch while the application quits', () => {
  let home;
  let desktop;
  let next;
  after(async () => {
    desktop?.probe?.stop();
    if (desktop) await stopChild(desktop.app);
    if (next) await stopChild(next);
    await home?.cleanup();
  });

  it('starts the application anew', async () => {
    home = makeHome();
    desktop = await startDesktop(home, { tray: 'watcher', args: ['--background'] });
    const { menu } = await desktop.probe.ask('read');
    assert.deepEqual(await desktop.probe.ask(`click ${entry(menu, '退出').id}`), { ok: true });
    next = launch(home, ['--background']);
    assert.equal(await exited(desktop.app, 15000), 0);
    assert.ok(await mainLoopRunning(next), 'the launch became the running instance');
    assert.equal(next.exitCode, null);
    // And it is the single instance now: a further launch is handed to it.
    assert.equal(await exited(launch(home, ['--background']), 30000), 0);
  });
});

// Closing the main window hides it while a menu-bar item can bring it back; where none is on screen
// it quits, since the hidden window could otherwise only be ended by killing the process. Ctrl+Q
// quits everywhere. Each start prints no GTK or GDK critical warning.
describe('closing the main window and Ctrl+Q', () => {
  const closeWindow = (id) => {
    const run = spawnSync(join(BUILD_DIR, 'tests', 'orvane_window_close'), [id], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  };
  const mainWindowHidden = () => waitFor(() => !visibleMainWindow());
  const noCriticals = (stderr) => assert.doesNotMatch(stderr, /(Gdk|Gtk|GLib-GObject)-CRITICAL/, stderr);
  // Closes the shown main window until the application quits; its exit code, or null after five tries.
  // A close that reaches it before it has heard that its menu-bar item is gone still hides the window,
  // and a second launch shows it again for the next try.
  const closeUntilItQuits = async (app, shown) => {
    for (let attempt = 0; attempt < 5; attempt += 1) {
      closeWindow(shown);
      const code = await exited(app, 5000);
      if (code !== null) return code;
      assert.equal(await exited(launch(home), 30000), 0);
      shown = await mainWindowShown();
    }
    return null;
  };

  let home;
  // What the running case started: see startDesktop.
  let desktop = {};
  before(() => {
    home = makeHome();
  });
  // Each case starts its own application; one a failed case left running would take the next start.
  afterEach(async () => {
    desktop.probe?.stop();
    for (const child of [desktop.app, desktop.trayer]) if (child) await stopChild(child);
    desktop = {};
    await home.stopApps();
  });
  after(async () => {
    await home?.cleanup();
  });

  it('with no watcher and no tray, closing the window quits with exit code 0', async () => {
    desktop = await startDesktop(home, { mainWindow: true });
    const { app, stderr, shown } = desktop;
    closeWindow(shown);
    assert.equal(await exited(app, 15000), 0);
    noCriticals(stderr.value);
  });

  it('with an item on screen closing hides the window; once the watcher is gone closing quits', async () => {
    desktop = await startDesktop(home, { tray: 'watcher', mainWindow: true });
    const { app, probe, stderr, shown: id } = desktop;
    closeWindow(id);
    assert.ok(await mainWindowHidden(), 'the window is hidden');
    assert.equal(app.exitCode, null, 'the application keeps running');

    // The panel goes away: the item is on screen nowhere, so the next close quits.
    const { menu } = await probe.ask('read');
    assert.deepEqual(await probe.ask(`click ${entry(menu, '打开主窗口').id}`), { ok: true });
    const shown = await mainWindowShown();
    probe.stop();
    await exited(probe.child, 10000);
    desktop.probe = undefined;
    // The application hears of the watcher's going over the bus and of the close over the X server.
    assert.equal(await closeUntilItQuits(app, shown), 0);
    noCriticals(stderr.value);
  });

  it('with an XEmbed tray the icon sits in it: closing hides the window; once the tray is gone closing quits', async () => {
    desktop = await startDesktop(home, { tray: 'xembed', mainWindow: true });
    const { app, trayer, stderr, shown: first } = desktop;
    // The icon is embedded a moment after it is made; until then a close quits.
    await new Promise((r) => setTimeout(r, 1000));
    closeWindow(first);
    assert.ok(await mainWindowHidden(), 'the window is hidden');
    assert.equal(app.exitCode, null, 'the application keeps running');
    // Embedding the icon in the tray is where GTK used to print a critical warning.
    noCriticals(stderr.value);

    assert.equal(await exited(launch(home), 30000), 0);
    const shown = await mainWindowShown();
    trayer.kill('SIGTERM');
    await exited(trayer, 10000);
    assert.equal(await closeUntilItQuits(app, shown), 0);
    noCriticals(stderr.value);
  });

  it('Ctrl+Q in the main window quits with exit code 0', async () => {
    desktop = await startDesktop(home, { mainWindow: true });
    const { app, stderr, shown: id } = desktop;
    // Without a window manager the test gives the window the keyboard focus itself.
    spawnSync('xdotool', ['windowfocus', '--sync', id]);
    spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+q']);
    assert.equal(await exited(app, 15000), 0);
    noCriticals(stderr.value);
  });
});

describe('the icon in an XEmbed tray', () => {
  let home;
  let desktop = {};
  before(() => {
    home = makeHome();
  });
  after(async () => {
    for (const child of [desktop.app, desktop.trayer]) if (child) await stopChild(child);
    await home.stopApps();
    await home?.cleanup();
  });

  // GTK's tooltip windows carry the program's name and the tooltip window type.
  const tooltips = () =>
    visibleWindows('orvane').filter((id) =>
      /_NET_WM_WINDOW_TYPE_TOOLTIP/.test(spawnSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' }).stdout),
    );

  it('shows no tooltip over the popover that a click on it opened', async () => {
    desktop = await startDesktop(home, { tray: 'xembed', args: ['--background'] });
    const icon = await waitFor(() => visibleWindows('Orvane').find((id) => width(id) > 0 && width(id) < 100), 15000);
    assert.ok(icon, 'the icon sits in the tray');
    const g = Object.fromEntries(
      spawnSync('xdotool', ['getwindowgeometry', '--shell', icon], { encoding: 'utf8' }).stdout.trim().split('\n').map((l) => l.split('=')),
    );
    const [x, y] = [Number(g.X) + Math.floor(Number(g.WIDTH) / 2), Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2)];
    // The pointer rests on the icon until its tooltip shows.
    spawnSync('xdotool', ['mousemove', String(x - 1), String(y)]);
    spawnSync('xdotool', ['mousemove', String(x), String(y)]);
    assert.ok((await waitFor(() => tooltips().length > 0, 15000)), 'the icon shows its tooltip under the resting pointer');

    spawnSync('xdotool', ['click', '1']);
    assert.ok((await waitFor(() => visibleWindows('额度状态').length === 1)), 'the click opened the popover');
    assert.ok((await waitFor(() => tooltips().length === 0, 5000)), 'no tooltip is left over the popover');
    // The pointer moves on the icon while the popover is open: the tooltip, which would sit over the
    // popover's 打开主窗口, stays away (GTK shows one half a second after such a move).
    spawnSync('xdotool', ['mousemove', String(x + 1), String(y)]);
    assert.equal(await waitFor(() => tooltips().length > 0, 3000), false, 'no tooltip over the open popover');

    spawnSync('xdotool', ['click', '1']);
    assert.ok((await waitFor(() => visibleWindows('额度状态').length === 0)), 'a second click hid the popover');
    // The same move with the popover gone brings the tooltip back.
    spawnSync('xdotool', ['mousemove', String(x), String(y)]);
    assert.ok((await waitFor(() => tooltips().length > 0, 15000)), 'with the popover gone the tooltip is back');
  });
});
