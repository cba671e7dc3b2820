import { describe, expect, it } from 'vitest';
import type { PaymentMethod, SubscriptionPlan } from '../../shared/api/types';
import { methodLabel, planPrices, rangeText, serverPageUrl } from './checkout';

const plan = (extra: Partial<SubscriptionPlan>): SubscriptionPlan => ({
  id: 1, groupId: 2, groupPlatform: '', groupName: '', name: 'Pro', description: '', price: 10, originalPrice: null,
  currency: 'USD', validityDays: 30, validityUnit: 'day', features: [], ...extra,
});

describe('plan prices', () => {
  it.each([
    ['converted at the rate', plan({ price: 10, originalPrice: 20 }), 7.2, '¥72', '¥144'],
    ['kept in the plan currency without a rate', plan({ price: 9.99, currency: 'USD' }), 0, 'US$9.99', null],
    ['yuan by default, at most two decimals', plan({ price: 12.345, currency: '' }), 0, '¥12.35', null],
  ])('%s', (_, item, rate, price, original) => {
    expect(planPrices(item, rate)).toEqual({ price, original });
  });
});

describe('method labels', () => {
  const method = (paymentType: string, displayName = ''): PaymentMethod => ({
    paymentType, displayName, currency: 'CNY', feeRate: 0, dailyLimit: 0, singleMin: 0, singleMax: 0,
  });
  it.each([
    [method('alipay_qr'), '支付宝'],
    [method('easy_wxpay'), '微信支付'],
    [method('stripe'), 'Stripe'],
    [method('airwallex'), 'Airwallex'],
    [method('paypal'), 'paypal'],
    [method('alipay', '支付宝扫码'), '支付宝扫码'],
  ])('%o is %s', (item, label) => expect(methodLabel(item)).toBe(label));
});

describe('server pages', () => {
  it('replaces the server path and sets the query values in order, encoded', () => {
    expect(serverPageUrl('https://relay.example/base/path?x=1#top', '/purchase', [['source', 'desktop'], ['tab', 'recharge'], ['amount', '50']]))
      .toBe('https://relay.example/purchase?source=desktop&tab=recharge&amount=50');
    expect(serverPageUrl('http://127.0.0.1:8787', '/orders', [['q', 'a b&c']])).toBe('http://127.0.0.1:8787/orders?q=a+b%26c');
  });
  it('writes the recharge range with 不限 for an open end', () => {
    expect(rangeText(10, 0)).toBe('单次范围 ¥10–不限');
  });
});
