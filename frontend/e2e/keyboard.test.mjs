// The keyboard alone: the sign-in screen takes typing at once, and a dialog holds the focus while it
// is open (Tab and Shift+Tab stay inside), gives it back to its opener when it closes, and submits
// on Enter in a field while its main button is enabled. Each group of choices is one Tab stop that
// the arrow keys move through, and Tab goes round the window without leaving the page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { official, richSnapshot, viewResponses } from './connection-fixtures.mjs';
import { openAtView } from './page-helpers.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { inDialog: Boolean(el?.closest('[role=dialog]')), name: el?.getAttribute('name') ?? '', text: (el?.textContent ?? '').trim(), tag: el?.tagName ?? '' };
  });

/** Presses `key` `times` times and returns where the focus was after each press. */
async function walk(page, key, times) {
  const seen = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(key);
    seen.push(await focused(page));
  }
  return seen;
}

describe('sign-in', () => {
  it('types into the e-mail field right after the screen opens, and into the code field on the second step', async () => {
    const { page, context } = await openPage(env, {
      responses: {
        ...signedInResponses(),
        auth_status: { ok: { authenticated: false, serverUrl: null, user: null } },
        login: { ok: { status: 'requires_2fa', user: null, tempToken: 't', emailHint: null } },
      },
    });
    await page.waitForSelector('[data-phase=signin]');
    await page.keyboard.type('ada@example.com');
    assert.equal(await page.locator('input[name=email]').inputValue(), 'ada@example.com');
    await page.keyboard.press('Tab');
    await page.keyboard.type('secret');
    await page.keyboard.press('Enter');
    await page.waitForSelector('input[name=code]');
    await page.keyboard.type('123456');
    assert.equal(await page.locator('input[name=code]').inputValue(), '123456');
    await context.close();
  });
});

describe('dialogs', () => {
  it('the new-connection dialog takes the focus, keeps Tab and Shift+Tab inside and gives the focus back', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses());
    const opener = page.locator('.sidebar').getByRole('button', { name: '新建连接' });
    await opener.focus();
    await page.keyboard.press('Enter');
    await page.locator('select[name=model]').waitFor();
    assert.deepEqual(await focused(page), { inDialog: true, name: 'name', text: '', tag: 'INPUT' });

    const controls = await page.getByRole('dialog').evaluate((dialog) =>
      [...dialog.querySelectorAll('button:not(:disabled), input:not(:disabled), select:not(:disabled)')].length,
    );
    const forward = await walk(page, 'Tab', controls + 2);
    assert.deepEqual(forward.filter((f) => !f.inDialog), [], 'Tab never leaves the dialog');
    assert.ok(new Set(forward.map((f) => `${f.tag}:${f.name}:${f.text}`)).size >= Math.min(controls, 6), 'Tab goes round the dialog');
    const backward = await walk(page, 'Shift+Tab', controls + 2);
    assert.deepEqual(backward.filter((f) => !f.inDialog), [], 'Shift+Tab never leaves the dialog');

    await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the focus is back on the opener');
    await context.close();
  });

  it('Enter in a field creates the connection when the main button is enabled, and does nothing while it is not', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses({ create_connection: { ok: richSnapshot() } }));
    await page.locator('.view').getByRole('button', { name: '新建连接' }).first().click();
    await page.locator('select[name=model]').waitFor();
    const name = page.locator('input[name=name]');
    await name.fill('   ');
    await name.press('Enter');
    assert.equal((await calls(page, 'create_connection')).length, 0, 'a blank name keeps the main button disabled');
    await name.fill('键盘连接');
    await name.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal((await calls(page, 'create_connection'))[0].args.input.name, '键盘连接');
    await context.close();
  });

  it('Enter in the manage dialog saves, and the focus returns to the card after a trip to the delete confirmation', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses({ update_connection: { ok: richSnapshot() } }));
    const manage = page.locator('[data-connection=side]').getByRole('button', { name: '管理连接' });
    await manage.click();
    await page.locator('select[name=model]').waitFor();
    assert.equal((await focused(page)).name, 'name');
    await page.getByRole('button', { name: '删除连接' }).click();
    await page.getByRole('button', { name: '返回' }).click();
    await page.locator('select[name=model]').waitFor();
    assert.equal((await focused(page)).inDialog, true, 'the focus stays in the dialog across its two forms');
    await page.getByRole('dialog').getByRole('button', { name: '关闭' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await manage.evaluate((el) => el === document.activeElement), true);

    await manage.click();
    await page.locator('select[name=model]').waitFor();
    await page.locator('input[name=name]').fill('改名');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal((await calls(page, 'update_connection'))[0].args.input.name, '改名');
    await context.close();
  });

  it('Enter that ends an input method composition does not submit', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses({ create_connection: { ok: richSnapshot() } }));
    await page.locator('.view').getByRole('button', { name: '新建连接' }).first().click();
    await page.locator('select[name=model]').waitFor();
    await page.locator('input[name=name]').evaluate((input) => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    });
    await page.waitForTimeout(100);
    assert.equal((await calls(page, 'create_connection')).length, 0);
    await context.close();
  });
});

// Where the focus is within a choice group: the index of the focused option (-1 outside), of the
// chosen one, and how many of its options Tab can reach.
const groupState = (page, group) =>
  page.locator(group).evaluate((el) => {
    const radios = [...el.querySelectorAll('[role=radio]')];
    return {
      focused: radios.indexOf(document.activeElement),
      checked: radios.findIndex((r) => r.getAttribute('aria-checked') === 'true'),
      stops: radios.filter((r) => r.tabIndex >= 0).length,
    };
  });

/** Puts the focus on the control that Tab reaches just before `group`, so the test can Tab into it. */
const focusBefore = (page, group) =>
  page.locator(group).evaluate((el) => {
    const reachable = [...document.querySelectorAll('button, input, select, a[href], [tabindex]')].filter(
      (c) => c.tabIndex >= 0 && !c.disabled && c.getClientRects().length > 0,
    );
    const before = reachable.filter((c) => c.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING && !el.contains(c));
    before.at(-1).focus();
  });

const twoMoreCodexOfficials = () =>
  richSnapshot({
    connections: [
      ...richSnapshot().connections,
      official('codex', false, { id: 'official:codex-b', name: 'Codex 未登录账号' }),
      official('codex', true, { id: 'official:codex-c', name: 'Codex 备用账号' }),
    ],
  });

const openNewConnection = async (page) => {
  await page.locator('.sidebar').getByRole('button', { name: '新建连接' }).click();
  await page.locator('select[name=model]').waitFor();
};

// Each group: how to show it, the option Tab lands on, then keys and the option each one leaves
// focused and chosen (the arrows choose as they move, wrapping at both ends; disabled options are
// passed over), and what the last choice changed.
const GROUPS = [
  {
    name: 'display mode',
    view: 'settings',
    storage: { 'zelk-theme': 'light' },
    group: '[data-setting=theme]',
    enters: 1,
    keys: [['ArrowRight', 2], ['ArrowRight', 0], ['ArrowLeft', 2], ['ArrowUp', 1], ['ArrowDown', 2], ['Home', 0]],
    check: async (page) => assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark'),
  },
  {
    name: 'text size',
    view: 'settings',
    group: '[data-setting=fontScale]',
    enters: 1,
    keys: [['ArrowLeft', 0], ['ArrowLeft', 2], ['End', 2], ['ArrowDown', 0], ['ArrowRight', 1]],
    check: async (page) => assert.equal(await page.evaluate(() => localStorage.getItem('zelk-font-scale')), 'comfortable'),
  },
  {
    name: 'colour theme',
    view: 'settings',
    group: '[data-setting=colorTheme]',
    enters: 0,
    keys: [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowRight', 0], ['ArrowUp', 2]],
    check: async (page) => assert.equal(await page.evaluate(() => document.documentElement.dataset.colorTheme), 'sage'),
  },
  {
    name: 'connection filter',
    view: 'connections',
    group: '[aria-label="Provider 筛选"]',
    enters: 0,
    keys: [['ArrowRight', 1], ['ArrowRight', 2], ['End', 3], ['ArrowRight', 0], ['ArrowLeft', 3]],
    check: async (page) => assert.equal(await page.locator('[data-connection]').count() > 0, true),
  },
  {
    name: 'new connection source',
    view: 'connections',
    open: openNewConnection,
    group: '[aria-label=连接来源]',
    enters: 0,
    keys: [['ArrowRight', 1], ['ArrowRight', 0], ['ArrowLeft', 1]],
    check: async (page) => page.getByRole('dialog').getByRole('button', { name: '使用官方账号' }).waitFor(),
  },
  {
    name: 'new connection tool',
    view: 'connections',
    open: openNewConnection,
    group: '[role=dialog] [aria-label=Provider]',
    enters: 0,
    keys: [['ArrowLeft', 2], ['ArrowRight', 0], ['ArrowDown', 1]],
    check: async (page) => assert.equal(await page.locator('input[name=name]').inputValue(), 'Claude Code 连接'),
  },
  {
    name: 'official account, with one not signed in',
    view: 'connections',
    responses: { get_dashboard_snapshot: { ok: twoMoreCodexOfficials() } },
    open: async (page) => {
      await openNewConnection(page);
      await page.getByRole('radio', { name: '官方账号' }).click();
    },
    group: '[aria-label=官方账号]',
    enters: 0,
    keys: [['ArrowRight', 2], ['ArrowRight', 0], ['ArrowLeft', 2], ['Home', 0], ['End', 2]],
    check: async (page) =>
      assert.equal(await page.getByRole('dialog').getByRole('button', { name: '使用官方账号' }).isEnabled(), true),
  },
];

describe('choice groups', () => {
  for (const g of GROUPS) {
    it(`${g.name}: one Tab stop, and the arrows move and choose`, async () => {
      const { page, context } = await openAtView(env, g.view, viewResponses(g.responses ?? {}), { storage: g.storage });
      if (g.open) await g.open(page);
      await page.locator(g.group).waitFor();
      await focusBefore(page, g.group);
      await page.keyboard.press('Tab');
      assert.deepEqual(await groupState(page, g.group), { focused: g.enters, checked: (await groupState(page, g.group)).checked, stops: 1 });
      for (const [key, index] of g.keys) {
        await page.keyboard.press(key);
        const state = await groupState(page, g.group);
        assert.deepEqual(state, { focused: index, checked: index, stops: 1 }, `after ${key}`);
      }
      const chosen = (await groupState(page, g.group)).checked;
      await page.keyboard.press('Tab');
      assert.equal((await groupState(page, g.group)).focused, -1, 'Tab leaves the group at once');
      await page.keyboard.press('Shift+Tab');
      assert.equal((await groupState(page, g.group)).focused, chosen, 'Shift+Tab comes back to the chosen option');
      await g.check(page);
      await context.close();
    });
  }
});

describe('window', () => {
  const where = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      return { shown: Boolean(el && el !== document.body && el.getClientRects().length > 0) };
    });

  // The controls Tab can reach: how many, and whether the last one has the focus.
  const reachableControls = (page) =>
    page.evaluate(() => {
      const controls = [...document.querySelectorAll('button, input, select, a[href], [tabindex]')].filter(
        (c) => c.tabIndex >= 0 && !c.disabled && c.getClientRects().length > 0,
      );
      return { count: controls.length, lastFocused: controls.at(-1) === document.activeElement };
    });

  for (const view of ['overview', 'settings']) {
    it(`${view}: Shift+Tab from the first control goes to the last one and Tab comes back, with no stop in between`, async () => {
      const { page, context } = await openAtView(env, view, viewResponses());
      // The view's controls settle after its answers arrive (a switch is disabled until its state is
      // read): count them only once two looks a moment apart agree, so a busy machine cannot race it.
      let settled = await reachableControls(page);
      for (;;) {
        await page.waitForTimeout(300);
        const again = await reachableControls(page);
        if (again.count === settled.count) break;
        settled = again;
      }
      const first = page.locator('nav [data-view=overview]');
      await first.focus();
      await page.keyboard.press('Shift+Tab');
      assert.equal((await where(page)).shown, true, 'the focus is on a control that is shown');
      const reachable = await reachableControls(page);
      assert.equal(reachable.lastFocused, true, 'it is the last control of the window');
      await page.keyboard.press('Tab');
      assert.equal(await first.evaluate((el) => el === document.activeElement), true, 'Tab from the last comes back to the first');

      // Round the whole window: every press lands on a control that is shown.
      const hidden = [];
      for (let i = 0; i < reachable.count; i += 1) {
        await page.keyboard.press('Shift+Tab');
        if (!(await where(page)).shown) hidden.push(i);
      }
      assert.deepEqual(hidden, [], 'no invisible stop');
      assert.equal(await first.evaluate((el) => el === document.activeElement), true, 'one round comes back to the first');
      await context.close();
    });
  }
});
