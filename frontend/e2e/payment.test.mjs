// The payment view against the fake bridge: plans with the exchange rate, the purchase, recharge and
// order URLs on the signed-in server, the closed state without methods, and which tab opens first.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { signedInResponses, snapshot } from './fake-bridge.mjs';
import { viewOpener } from './page-helpers.mjs';
import { checkoutInfo } from './payment-fixtures.mjs';

const openView = viewOpener();
const openPayment = (info, serverUrl = 'https://relay.example/console/') =>
  openView(
    'payment',
    signedInResponses({
      get_dashboard_snapshot: { ok: snapshot({ serverUrl }) },
      get_payment_checkout_info: info,
    }),
  );

const opened = (page) => page.evaluate(() => window.__fake.opened);

describe('payment', () => {
  it('shows plans at the exchange rate and opens the purchase, recharge and order pages on the server', async () => {
    const { page, context } = await openPayment({ ok: checkoutInfo() });
    const plans = page.getByTestId('payment-plans');
    await plans.waitFor();
    const first = await plans.locator('[data-plan="1"]').innerText();
    for (const expected of ['openai', 'Pro 1', '30 天', '¥72', '¥144', '适用于对应订阅分组。', '重置卡 2 张']) assert.ok(first.includes(expected), expected);
    assert.ok(!first.includes('第五条不显示'), 'only four features');
    assert.equal(await plans.locator('[data-plan="1"] s').innerText(), '¥144');
    assert.ok((await plans.locator('[data-plan="2"]').innerText()).includes('1 month'));
    const methods = await page.getByTestId('payment-methods').innerText();
    assert.match(methods, /支付宝[\s\S]*微信支付[\s\S]*费率 1.5%/);
    assert.equal((methods.match(/费率/g) ?? []).length, 1);
    assert.equal((await calls(page, 'get_payment_checkout_info')).length, 1);

    await plans.locator('[data-plan="2"]').getByRole('button', { name: '选择套餐' }).click();
    await page.getByRole('tab', { name: '充值余额' }).click();
    assert.ok((await page.getByTestId('payment-recharge').innerText()).includes('单次范围 ¥10–不限'));
    await page.getByRole('button', { name: '前往支付 ¥100' }).waitFor();
    await page.getByRole('button', { name: '¥50', exact: true }).click();
    await page.getByRole('button', { name: '前往支付 ¥50' }).click();
    await page.getByRole('button', { name: '我的订单' }).click();
    await page.waitForFunction(() => window.__fake.opened.length === 3);
    assert.deepEqual(await opened(page), [
      'https://relay.example/purchase?source=desktop&tab=subscription&plan_id=2&group=102',
      'https://relay.example/purchase?source=desktop&tab=recharge&amount=50',
      'https://relay.example/orders?source=desktop',
    ]);
    await context.close();
  });

  it('closes buying without methods, opens the recharge tab first without plans, and shows a failure', async () => {
    let { page, context } = await openPayment({ ok: checkoutInfo({ methods: [] }) });
    await page.getByTestId('payment-closed').waitFor();
    assert.match(await page.getByTestId('payment-closed').innerText(), /支付通道暂未开放[\s\S]*套餐仍可预览；服务端开通支付方式后，这里会自动开放购买。/);
    const buttons = page.getByTestId('payment-plans').getByRole('button');
    assert.deepEqual(await buttons.allInnerTexts(), ['支付暂未开放', '支付暂未开放']);
    for (const button of await buttons.all()) assert.equal(await button.isDisabled(), true);
    await page.getByRole('tab', { name: '充值余额' }).click();
    assert.equal(await page.getByTestId('payment-recharge').getByRole('button', { name: '支付暂未开放' }).isDisabled(), true);
    await context.close();

    ({ page, context } = await openPayment({ ok: checkoutInfo({ plans: [] }) }));
    await page.getByTestId('payment-recharge').waitFor();
    assert.equal(await page.getByRole('tab', { name: '购买订阅' }).count(), 0);
    await context.close();

    ({ page, context } = await openPayment({ ok: checkoutInfo({ balanceDisabled: true }) }));
    await page.getByTestId('payment-plans').waitFor();
    assert.equal(await page.getByRole('tab', { name: '充值余额' }).count(), 0);
    await context.close();

    ({ page, context } = await openPayment({ err: '配置格式错误：missing field `global_max`' }));
    await page.getByTestId('payment-failed').waitFor();
    assert.match(await page.getByTestId('payment-failed').innerText(), /支付配置读取失败[\s\S]*missing field `global_max`/);
    await context.close();
  });
});
