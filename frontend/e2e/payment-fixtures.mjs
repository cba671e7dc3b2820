// Checkout answers of the fake bridge shared by the payment tests and the screenshots.
export function plan(id, extra = {}) {
  return {
    id, groupId: 100 + id, groupPlatform: 'openai', groupName: 'codex-pro', name: `Pro ${id}`, description: '',
    price: 10, originalPrice: 20, currency: 'USD', validityDays: 30, validityUnit: 'day',
    features: ['每日 $20 额度', '支持 Codex', '优先线路', '重置卡 2 张', '第五条不显示'], dailyLimitUsd: null,
    weeklyLimitUsd: null, monthlyLimitUsd: null, rateMultiplier: 1, ...extra,
  };
}

export function checkoutInfo(extra = {}) {
  return {
    methods: [
      { paymentType: 'alipay', displayName: '', currency: 'CNY', feeRate: 0, dailyLimit: 0, singleMin: 1, singleMax: 1000 },
      { paymentType: 'wxpay', displayName: '', currency: 'CNY', feeRate: 1.5, dailyLimit: 0, singleMin: 1, singleMax: 1000 },
    ],
    globalMin: 10, globalMax: 0, plans: [plan(1), plan(2, { validityDays: 1, validityUnit: 'month', originalPrice: null, description: '团队套餐' })],
    balanceDisabled: false, balanceRechargeMultiplier: 1, subscriptionUsdToCnyRate: 7.2, rechargeFeeRate: 0,
    helpText: '', helpImageUrl: '', ...extra,
  };
}
