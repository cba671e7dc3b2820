// Keys a person presses, sent through the X server to the real window (not synthetic page events):
// WebKitGTK hands Shift+Tab to the page as the ISO_Left_Tab keysym (key "Unidentified", code "Tab"),
// and Shift+Tab still goes round the main window and a dialog in both directions, signed in to the
// demo relay.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { APP, commandOf, makeHome, processesOf, startSession } from './harness.mjs';
import { signInToDemo, startDemoRelay } from './demo_relay.mjs';

/** Presses `key` (xdotool's name) in the focused window, through the X server. */
const press = (key) => {
  const out = spawnSync('xdotool', ['key', '--clearmodifiers', key], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
};

describe('Tab and Shift+Tab pressed in the real window', () => {
  let relay;
  let home;
  let session;
  before(async () => {
    relay = await startDemoRelay();
    home = makeHome();
    session = await startSession(home);
    await signInToDemo(session, home, relay.url);
    // The driver's window is the one the application shows (it starts in the background); without
    // a window manager the test gives it the keyboard focus itself.
    const app = processesOf(home).find((pid) => commandOf(pid) === APP);
    const [window] = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(app)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
    assert.ok(window, 'the driver\'s window is shown');
    spawnSync('xdotool', ['windowfocus', '--sync', window]);
    // What the page heard of the keys, to say so when a case fails.
    await session.execute(`window.__keys = [];
      window.addEventListener('keydown', (e) => window.__keys.push(e.key + '/' + e.code + (e.shiftKey ? '+shift' : '')), true);`);
  });
  after(async () => {
    await session?.close();
    await home?.cleanup();
    relay?.server.close();
    relay?.server.closeAllConnections();
  });

  /** The focused control's text or name, and whether it is the last (or first) control Tab reaches in `scope`. */
  const focus = (scope) =>
    session.execute(
      `const root = document.querySelector(arguments[0]);
       const controls = [...root.querySelectorAll('button, input, select, a[href], [tabindex]')].filter(
         (c) => c.tabIndex >= 0 && !c.disabled && c.getClientRects().length > 0);
       const el = document.activeElement;
       return {
         label: (el.getAttribute('aria-label') || el.getAttribute('name') || el.textContent || '').trim(),
         first: el === controls[0], last: el === controls.at(-1), keys: window.__keys.slice(-2),
       };`,
      [scope],
    );

  /**
   * Presses `key` and waits until the focus is where `expected` says (the page hears the key a moment
   * after the X server took it); returns where the focus is then, or after 10 s.
   */
  const pressUntil = async (key, scope, expected) => {
    press(key);
    const matches = (where) => Object.entries(expected).every(([k, v]) => where[k] === v);
    const deadline = Date.now() + 10000;
    for (;;) {
      const where = await focus(scope);
      if (matches(where) || Date.now() > deadline) return where;
      await new Promise((r) => setTimeout(r, 100));
    }
  };

  it('in the main window: Shift+Tab from the first control goes to the last, Tab comes back', async () => {
    await session.execute('document.querySelector("nav [data-view=settings]").click();');
    await session.waitUntil('return !!document.querySelector(".view[data-view=settings] .signout-panel button");');
    await session.execute('document.querySelector("nav [data-view=overview]").focus();');
    const back = await pressUntil('shift+Tab', 'body', { label: '退出登录', last: true });
    assert.deepEqual([back.label, back.last], ['退出登录', true], JSON.stringify(back));
    const round = await pressUntil('Tab', 'body', { first: true });
    assert.deepEqual([round.label, round.first], ['概览', true], JSON.stringify(round));
  });

  it('in a dialog: Shift+Tab from its first control goes round to its last, Tab comes back', async () => {
    await session.execute('[...document.querySelectorAll(".sidebar button")].find((b) => b.textContent.includes("新建连接")).click();');
    await session.waitUntil('return !!document.querySelector("[role=dialog] select[name=model]");', 30000);
    assert.equal(await session.execute('return document.querySelector(".view").dataset.view;'), 'settings', 'the dialog opened over 设置');
    await session.execute('document.querySelector("[role=dialog] button[aria-label=关闭]").focus();');
    const last = await pressUntil('shift+Tab', '[role=dialog]', { label: '创建连接', last: true });
    assert.deepEqual([last.label, last.last], ['创建连接', true], JSON.stringify(last));
    const first = await pressUntil('Tab', '[role=dialog]', { label: '关闭', first: true });
    assert.deepEqual([first.label, first.first], ['关闭', true], JSON.stringify(first));
    // Through the dialog's middle both ways, where the web view moves the focus by itself.
    const next = await pressUntil('Tab', '[role=dialog]', { label: 'Mobrin 连接' });
    assert.equal(next.label, 'Mobrin 连接', JSON.stringify(next));
    const previous = await pressUntil('shift+Tab', '[role=dialog]', { label: '关闭' });
    assert.equal(previous.label, '关闭', JSON.stringify(previous));
  });
});
