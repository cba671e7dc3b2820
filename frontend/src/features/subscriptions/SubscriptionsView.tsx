// The user's subscriptions: every window with its use, the validity and the reset cards left.
import { RotateCcw } from 'lucide-react';
import { useState } from 'react';
import type { DashboardSnapshot, SubscriptionProgress, SubscriptionWindow } from '../../shared/api/types';
import { formatDateTime } from '../../shared/format';
import { firstExpiringBatch, primaryWindow, subscriptionViewToolOf } from '../../shared/quota';
import { useShell } from '../../shared/shell';
import { toolInfo } from '../../shared/tools';
import { ToolMark } from '../../shared/ui/ToolMark';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { ResetDialog, type ResetTarget } from '../../shared/ui/ResetDialog';
import '../../shared/ui/quota.css';

const WINDOW_CELLS = [
  ['daily', '每日'],
  ['weekly', '每周'],
  ['monthly', '每月'],
] as const;

export function formatDollars(amount: number): string {
  return `$${amount.toFixed(amount < 10 ? 1 : 0)}`;
}

/** The remaining share of a window as this view shows it: not below 0, not clamped above. */
export function windowRemaining(window: SubscriptionWindow): number {
  return Math.max(0, Math.round(100 - window.percentage));
}

function windowAmount(window: SubscriptionWindow): string {
  const used = formatDollars(window.used);
  return window.limit === null ? used : `${used} / ${formatDollars(window.limit)}`;
}

function SubscriptionCard({
  snapshot,
  subscription,
  resetting,
  onReset,
}: {
  snapshot: DashboardSnapshot;
  subscription: SubscriptionProgress;
  resetting: boolean;
  onReset: (target: ResetTarget) => void;
}) {
  const tool = toolInfo(subscriptionViewToolOf(snapshot, subscription));
  const name =
    snapshot.connections.find((c) => c.kind === 'zelk' && c.provider === tool.id && c.groupId === subscription.groupId)
      ?.name ?? subscription.groupName;
  const primary = primaryWindow(subscription);
  const remaining = primary ? windowRemaining(primary.window) : null;
  const windows = WINDOW_CELLS.filter(([period]) => subscription[period]);
  const batch = firstExpiringBatch(subscription.resetCardBatches ?? []);
  return (
    <article
      className="panel subscription-card"
      data-testid="subscription-card"
      style={{ ['--tool-accent' as string]: tool.accent }}
    >
      <div className="subscription-head">
        <ToolMark tool={tool.id} size={40} />
        <div>
          <p className="subscription-tool">{tool.name}</p>
          <h2 title={name}>{name}</h2>
        </div>
        <span className="tag">有效</span>
      </div>
      <div className="subscription-remaining">
        <span>当前剩余</span>
        <strong data-testid="subscription-remaining">{remaining === null ? '—' : `${remaining}%`}</strong>
      </div>
      <div className="quota-bar">
        <span style={{ width: `${Math.min(100, remaining ?? 0)}%` }} />
      </div>
      <div className="subscription-windows">
        {windows.length === 0 ? (
          <div className="window-cell">
            <span>额度</span>
            <strong>未开始</strong>
            <small>首次使用后显示周期</small>
          </div>
        ) : (
          windows.map(([period, label]) => {
            const window = subscription[period]!;
            return (
              <div className="window-cell" key={period} data-period={period}>
                <span>{label}</span>
                <strong>{windowRemaining(window)}%</strong>
                <small title={windowAmount(window)}>{windowAmount(window)}</small>
              </div>
            );
          })
        )}
      </div>
      <dl className="subscription-facts">
        <div>
          <dt>有效期</dt>
          <dd>{subscription.daysRemaining === null ? '长期有效' : `剩余 ${subscription.daysRemaining} 天`}</dd>
        </div>
        <div>
          <dt>重置次数</dt>
          <dd>×{subscription.resetCardCount}</dd>
        </div>
      </dl>
      <p className="subscription-batch">
        {batch ? `${batch.remaining} 次将于 ${formatDateTime(batch.expiresAt)} 前有效` : '当前没有可用重置次数'}
      </p>
      <button
        type="button"
        className="button secondary wide"
        disabled={subscription.resetCardCount <= 0 || resetting}
        onClick={() =>
          onReset({
            subscriptionId: subscription.subscriptionId,
            toolName: tool.name,
            resetCardCount: subscription.resetCardCount,
          })
        }
      >
        <RotateCcw size={15} /> 立即重置
      </button>
    </article>
  );
}

export function SubscriptionsView() {
  const { snapshot, openView } = useShell();
  const [target, setTarget] = useState<ResetTarget | null>(null);
  return (
    <>
      <ViewHeader
        eyebrow="MY SUBSCRIPTIONS"
        title="我的订阅"
        subtitle="查看额度周期、有效期和可用重置次数。"
        actions={
          <button type="button" className="button primary" onClick={() => openView('payment')}>
            续费或购买
          </button>
        }
      />
      {snapshot.subscriptions.length === 0 ? (
        <section className="panel empty-panel" data-testid="subscriptions-empty">
          <h2>还没有有效订阅</h2>
          <p>购买订阅后，额度周期和重置次数会显示在这里。</p>
          <button type="button" className="button secondary" onClick={() => openView('payment')}>
            查看可用套餐
          </button>
        </section>
      ) : (
        <div className="subscription-grid">
          {snapshot.subscriptions.map((subscription) => (
            <SubscriptionCard
              key={subscription.subscriptionId}
              snapshot={snapshot}
              subscription={subscription}
              resetting={target?.subscriptionId === subscription.subscriptionId}
              onReset={setTarget}
            />
          ))}
        </div>
      )}
      {target && <ResetDialog target={target} onClose={() => setTarget(null)} />}
    </>
  );
}
