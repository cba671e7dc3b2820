// Links that open in the user's browser: when the shell answers that no browser could be started,
// each place that opens one shows the notice "无法打开链接" with the shell's reason; when one started,
// nothing is shown.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startBrowser } from './browser.mjs';
import { POLICY_OK, promotion, signedInResponses } from './fake-bridge.mjs';
import { checkoutInfo } from './payment-fixtures.mjs';
import { notice, noticeText, openAtView } from './page-helpers.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});
const openView = (view, answers) => openAtView(env, view, answers);
const NO_BROWSER = { err: '无法打开浏览器' };

const PLACES = [
  { name: 'the payment view\'s "选择套餐"', view: 'payment', click: (page) => page.getByRole('button', { name: '选择套餐' }).first().click() },
  { name: 'the payment view\'s "我的订单"', view: 'payment', click: (page) => page.getByRole('button', { name: '我的订单' }).click() },
  { name: 'the settings link "购买与充值"', view: 'settings', click: (page) => page.getByText('购买与充值').click() },
  { name: 'a discover promotion', view: 'discover', click: (page) => page.locator('[data-promotion=tool-a] button').click() },
];

const responses = (openUrl) =>
  signedInResponses({
    get_payment_checkout_info: { ok: checkoutInfo() },
    list_desktop_promotions: { ok: [promotion('tool-a', ['discover'])] },
    get_launch_on_startup: { ok: false },
    ...(openUrl ? { open_url: openUrl } : {}),
  });

describe('opening links', () => {
  for (const place of PLACES) {
    it(`${place.name} tells when no browser could be started`, async () => {
      const { page, context } = await openView(place.view, responses(NO_BROWSER));
      await page.locator('.view').getByRole('button').first().waitFor();
      if (place.view === 'payment') await page.getByTestId('payment-plans').waitFor();
      await place.click(page);
      assert.match(await noticeText(page, '无法打开链接'), /无法打开浏览器/);
      assert.equal((await page.evaluate(() => window.__fake.opened)).length, 1);
      await context.close();
    });
  }

  it('shows nothing when a browser started', async () => {
    const { page, context } = await openView('payment', responses(null));
    await page.getByTestId('payment-plans').waitFor();
    await page.getByRole('button', { name: '选择套餐' }).first().click();
    await page.waitForTimeout(300);
    assert.equal((await page.evaluate(() => window.__fake.opened)).length, 1);
    assert.equal(await notice(page).count(), 0);
    await context.close();
  });

  it('the update screen\'s "手动下载" tells too', async () => {
    const required = { ...POLICY_OK, updateRequired: true, manualDownloadUrl: 'https://relay.example/download' };
    const { page, context } = await openPage(env, { responses: { ...responses(NO_BROWSER), get_desktop_update_policy: { ok: required } } });
    await page.getByRole('button', { name: '手动下载' }).click();
    assert.match(await noticeText(page, '无法打开链接'), /无法打开浏览器/);
    await context.close();
  });
});
