// The first view: a greeting, and the promotions the service places on the overview.
import { Plus, Sparkles } from 'lucide-react';
import { promotionsOn } from '../../shared/promotions/sanitize';
import { PromotionCard } from '../../shared/promotions/PromotionCard';
import { useShell } from '../../shared/shell';

function greeting(hour: number): string {
  if (hour < 11) return '早上好';
  if (hour < 18) return '下午好';
  return '晚上好';
}

export function OverviewView() {
  const { snapshot, promotions, openPromotion, openNewConnection } = useShell();
  const items = promotionsOn(promotions, 'overview');
  const needsAttention = snapshot.providerStatuses.some(
    (status) =>
      status.mode !== 'external' &&
      (status.mode === 'invalid' || status.profileOverrideWarnings.length > 0 || status.environmentConflicts.length > 0),
  );
  return (
    <>
      <header className="view-header">
        <div>
          <h1>
            {greeting(new Date().getHours())}，{snapshot.account.username}
          </h1>
          <p className="view-subtitle">
            {needsAttention ? '检测到需要确认的本机 Provider 配置。' : '你的托管连接都已就位。'}
          </p>
        </div>
      </header>
      {items.length > 0 && (
        <section className="panel" data-testid="overview-promotions">
          <div className="panel-heading">
            <div>
              <h2>更多 Mobrin 工具</h2>
              <p>按需打开，不影响当前连接与订阅。</p>
            </div>
          </div>
          <div className="promotion-grid compact">
            {items.map((item) => (
              <PromotionCard key={item.id} promotion={item} compact onOpen={openPromotion} />
            ))}
          </div>
        </section>
      )}
      <section className="panel quick-card">
        <span className="quick-icon">
          <Sparkles size={20} />
        </span>
        <div>
          <p className="eyebrow">QUICK START</p>
          <h2>添加一个新连接</h2>
          <p>选择 Provider 和服务分组即可。</p>
        </div>
        <button type="button" className="button primary" onClick={() => openNewConnection('codex')}>
          <Plus size={16} /> 新建连接
        </button>
      </section>
    </>
  );
}
