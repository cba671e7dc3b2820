// The keyboard alone: the sign-in screen takes typing at once, and a dialog holds the focus while it
// is open (Tab and Shift+Tab stay inside), gives it back to its opener when it closes, and submits
// on Enter in a field while its main button is enabled.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';
import { richSnapshot, viewResponses } from './connection-fixtures.mjs';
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
