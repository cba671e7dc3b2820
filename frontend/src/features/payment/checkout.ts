// The pure rules the payment view applies to the checkout answer.
import type { PaymentMethod, SubscriptionPlan } from '../../shared/api/types';

export const RECHARGE_AMOUNTS = [10, 20, 50, 100, 200, 500] as const;
export const DEFAULT_RECHARGE_AMOUNT = 100;

export function methodLabel(method: PaymentMethod): string {
  if (method.displayName) return method.displayName;
  const key = method.paymentType;
  if (key.includes('alipay')) return '支付宝';
  if (key.includes('wxpay')) return '微信支付';
  if (key === 'stripe') return 'Stripe';
  if (key === 'airwallex') return 'Airwallex';
  return key;
}

function currencyText(amount: number, currency: string): string {
  try {
    return new Intl.NumberFormat('zh-CN', {
      style: 'currency',
      currency,
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
    }).format(amount);
  } catch {
    // A currency code the runtime does not know is shown after the plain number.
    return `${new Intl.NumberFormat('zh-CN', { maximumFractionDigits: 2 }).format(amount)} ${currency}`;
  }
}

/** The plan's price and struck-through original price, converted to yuan when the service gives a rate. */
export function planPrices(plan: SubscriptionPlan, usdToCnyRate: number): { price: string; original: string | null } {
  const converted = usdToCnyRate > 0;
  const currency = converted ? 'CNY' : plan.currency || 'CNY';
  const scale = converted ? usdToCnyRate : 1;
  return {
    price: currencyText(plan.price * scale, currency),
    original: plan.originalPrice === null ? null : currencyText(plan.originalPrice * scale, currency),
  };
}

export function validityText(plan: SubscriptionPlan): string {
  return `${plan.validityDays} ${plan.validityUnit === 'day' ? '天' : plan.validityUnit}`;
}

export function rangeText(min: number, max: number): string {
  const end = (value: number) => (value > 0 ? currencyText(value, 'CNY') : '不限');
  return `单次范围 ${end(min)}–${end(max)}`;
}

/** A page of the signed-in server: its path replaces the server address's own, the query values in order. */
export function serverPageUrl(serverUrl: string, path: string, query: [string, string][]): string {
  const url = new URL(serverUrl);
  url.pathname = path;
  url.hash = '';
  const params = new URLSearchParams();
  for (const [key, value] of query) params.set(key, value);
  url.search = params.toString();
  return url.toString();
}
