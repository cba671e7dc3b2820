// Recharge and subscription checkout: what the service sells and accepts, with links to its payment pages.
import { CreditCard, ExternalLink, Wallet } from 'lucide-react';
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { CheckoutInfo } from '../../shared/api/types';
import { useCommand } from '../../shared/api/useCommand';
import { errorText, formatMoney } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { useNotify } from '../../shared/ui/Notices';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import {
  DEFAULT_RECHARGE_AMOUNT,
  methodLabel,
  planPrices,
  RECHARGE_AMOUNTS,
  rangeText,
  serverPageUrl,
  validityText,
} from './checkout';
import './payment.css';

type Loaded = { state: 'loading' } | { state: 'failed'; text: string } | { state: 'ready'; info: CheckoutInfo };
type Tab = 'subscription' | 'recharge';

export function PaymentView() {
  const { snapshot } = useShell();
  const notify = useNotify();
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  const [tab, setTab] = useState<Tab>('subscription');
  const [amount, setAmount] = useState<number>(DEFAULT_RECHARGE_AMOUNT);

  useCommand(() => desktopApi.paymentCheckoutInfo(), [], {
    onAnswer: (info) => setLoaded({ state: 'ready', info }),
    onFailure: (failure) => setLoaded({ state: 'failed', text: errorText(failure) }),
  });

  const open = (path: string, query: [string, string][]) => {
    let url: string;
    try {
      url = serverPageUrl(snapshot.serverUrl, path, query);
    } catch (failure) {
      notify('error', '无法打开链接', errorText(failure));
      return;
    }
    desktopApi.openExternal(url).catch((failure) => notify('error', '无法打开链接', errorText(failure)));
  };

  return (
    <>
      <ViewHeader
        eyebrow="PAYMENT"
        title="充值与订阅"
        subtitle="套餐和支付方式来自当前服务端配置。"
        actions={
          <button type="button" className="button secondary" onClick={() => open('/orders', [['source', 'desktop']])}>
            <ExternalLink size={15} /> 我的订单
          </button>
        }
      />
      <section className="panel payment-balance">
        <span className="payment-balance-icon">
          <Wallet size={20} />
        </span>
        <div>
          <span className="payment-muted">账户余额</span>
          <strong>{formatMoney(snapshot.account.balance)}</strong>
        </div>
        <p className="payment-muted">支付完成后，余额与订阅状态会自动同步到桌面端。</p>
      </section>
      {loaded.state === 'loading' && <p className="payment-state">正在读取套餐和支付方式…</p>}
      {loaded.state === 'failed' && (
        <div className="payment-state" data-testid="payment-failed">
          <strong>支付配置读取失败</strong>
          <p>{loaded.text}</p>
        </div>
      )}
      {loaded.state === 'ready' && (
        <Checkout
          info={loaded.info}
          tab={tab}
          onTab={setTab}
          amount={amount}
          onAmount={setAmount}
          onOpen={open}
        />
      )}
    </>
  );
}

function Checkout({
  info,
  tab,
  onTab,
  amount,
  onAmount,
  onOpen,
}: {
  info: CheckoutInfo;
  tab: Tab;
  onTab: (tab: Tab) => void;
  amount: number;
  onAmount: (amount: number) => void;
  onOpen: (path: string, query: [string, string][]) => void;
}) {
  const closed = info.methods.length === 0;
  const showPlans = info.plans.length > 0;
  const showRecharge = !info.balanceDisabled;
  const shownTab: Tab | null = tab === 'subscription' && showPlans ? tab : showRecharge ? 'recharge' : showPlans ? 'subscription' : null;

  return (
    <>
      {closed && (
        <div className="payment-closed" data-testid="payment-closed">
          <strong>支付通道暂未开放</strong>
          <p>套餐仍可预览；服务端开通支付方式后，这里会自动开放购买。</p>
        </div>
      )}
      {(showPlans || showRecharge) && (
        <div className="segmented payment-tabs" role="tablist">
          {showPlans && (
            <button type="button" role="tab" aria-selected={shownTab === 'subscription'} className={`segment${shownTab === 'subscription' ? ' active' : ''}`} onClick={() => onTab('subscription')}>
              购买订阅
            </button>
          )}
          {showRecharge && (
            <button type="button" role="tab" aria-selected={shownTab === 'recharge'} className={`segment${shownTab === 'recharge' ? ' active' : ''}`} onClick={() => onTab('recharge')}>
              充值余额
            </button>
          )}
        </div>
      )}
      {shownTab === 'subscription' && (
        <div className="payment-plans" data-testid="payment-plans">
          {info.plans.map((plan) => {
            const prices = planPrices(plan, info.subscriptionUsdToCnyRate);
            return (
              <article key={plan.id} className="panel payment-plan" data-plan={plan.id}>
                <span className="payment-muted">{plan.groupPlatform || 'Subscription'}</span>
                <h3 className="clip" title={plan.name}>
                  {plan.name}
                </h3>
                <span className="chip">{validityText(plan)}</span>
                <div className="payment-price">
                  <strong>{prices.price}</strong>
                  {prices.original !== null && <s>{prices.original}</s>}
                </div>
                <p className="payment-muted">{plan.description || '适用于对应订阅分组。'}</p>
                {plan.features.length > 0 && (
                  <ul className="payment-features">
                    {plan.features.slice(0, 4).map((feature, index) => (
                      <li key={index}>{feature}</li>
                    ))}
                  </ul>
                )}
                <button
                  type="button"
                  className="button primary wide"
                  disabled={closed}
                  onClick={() =>
                    onOpen('/purchase', [
                      ['source', 'desktop'],
                      ['tab', 'subscription'],
                      ['plan_id', String(plan.id)],
                      ['group', String(plan.groupId)],
                    ])
                  }
                >
                  {closed ? '支付暂未开放' : '选择套餐'}
                </button>
              </article>
            );
          })}
        </div>
      )}
      {shownTab === 'recharge' && (
        <section className="panel payment-recharge" data-testid="payment-recharge">
          <p className="payment-muted">{rangeText(info.globalMin, info.globalMax)}</p>
          <div className="payment-amounts">
            {RECHARGE_AMOUNTS.map((value) => (
              <button
                key={value}
                type="button"
                className={`payment-amount${value === amount ? ' active' : ''}`}
                aria-pressed={value === amount}
                onClick={() => onAmount(value)}
              >
                {`¥${value}`}
              </button>
            ))}
          </div>
          <button
            type="button"
            className="button primary"
            disabled={closed}
            onClick={() =>
              onOpen('/purchase', [
                ['source', 'desktop'],
                ['tab', 'recharge'],
                ['amount', String(amount)],
              ])
            }
          >
            {closed ? '支付暂未开放' : `前往支付 ¥${amount}`}
          </button>
        </section>
      )}
      {!closed && (
        <section className="panel payment-methods" data-testid="payment-methods">
          <div className="panel-heading">
            <div>
              <h2>可用支付方式</h2>
              <p className="payment-muted">最终付款在服务端提供的安全支付页面完成</p>
            </div>
          </div>
          <ul>
            {info.methods.map((method) => (
              <li key={method.paymentType}>
                <CreditCard size={16} />
                <span>{methodLabel(method)}</span>
                {method.feeRate > 0 && <span className="chip">{`费率 ${method.feeRate}%`}</span>}
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}
