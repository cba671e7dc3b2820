// The first view: greeting, data issues, server connections, key figures, subscription quota with
// resets, one card per tool, the promotions placed on the overview and the quick start.
import { AlertTriangle, ArrowRight, Plus, RefreshCw, RotateCcw, Server, Sparkles } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { DashboardSnapshot, Provider, ProviderRuntimeStatus } from '../../shared/api/types';
import { errorText, formatMoney, formatRelativeTime } from '../../shared/format';
import { PromotionCard } from '../../shared/promotions/PromotionCard';
import { promotionsOn } from '../../shared/promotions/sanitize';
import { connectionRemaining, deriveTrayQuotaItems } from '../../shared/quota';
import { useShell } from '../../shared/shell';
import { TOOLS, type ToolInfo } from '../../shared/tools';
import { busyProps } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import { ToolMark } from '../../shared/ui/ToolMark';
import { ResetDialog, type ResetTarget } from '../../shared/ui/ResetDialog';
import '../../shared/ui/quota.css';

export function greeting(hour: number): string {
  if (hour < 11) return '早上好';
  if (hour < 18) return '下午好';
  return '晚上好';
}

export function needsAttention(status: ProviderRuntimeStatus | undefined): boolean {
  if (!status || status.mode === 'external') return false;
  return status.mode === 'invalid' || status.profileOverrideWarnings.length > 0 || status.environmentConflicts.length > 0;
}

function AttentionState({ status }: { status: ProviderRuntimeStatus }) {
  const [warning, detail] =
    status.mode === 'invalid'
      ? ['配置异常', status.detail]
      : status.profileOverrideWarnings.length > 0
        ? ['Profile 覆盖', status.profileOverrideWarnings.join('；')]
        : ['环境变量覆盖', status.environmentConflicts.join('、')];
  return (
    <div className="tool-state attention" data-state="attention">
      <span className="tool-state-label">当前配置</span>
      <strong className="tool-warning">
        <AlertTriangle size={14} /> {warning}
      </strong>
      <p>{detail}</p>
    </div>
  );
}

function ToolCard({ tool, snapshot, onOpen }: { tool: ToolInfo; snapshot: DashboardSnapshot; onOpen: (tool: Provider) => void }) {
  const status = snapshot.providerStatuses.find((s) => s.provider === tool.id);
  const managed = snapshot.connections.filter((c) => c.provider === tool.id && c.kind === 'zelk').length;
  const active = snapshot.connections.find((c) => c.provider === tool.id && c.state === 'active');
  const remaining = active ? connectionRemaining(snapshot, active) : null;
  let state;
  if (status && needsAttention(status)) {
    state = <AttentionState status={status} />;
  } else if (active) {
    state = (
      <div className="tool-state" data-state="active">
        <span className="tool-state-label">当前连接</span>
        <strong>{active.name}</strong>
        {active.kind === 'official' && <span className="tag">官方账号模式</span>}
      </div>
    );
  } else if (status?.mode === 'external') {
    state = (
      <div className="tool-state" data-state="external">
        <span className="tool-state-label">当前状态</span>
        <strong>本机已有配置</strong>
      </div>
    );
  } else {
    state = (
      <div className="tool-state" data-state="none">
        <strong className="muted">尚未启用连接</strong>
      </div>
    );
  }
  return (
    <button
      type="button"
      className="panel tool-card"
      data-testid={`tool-card-${tool.id}`}
      style={{ ['--tool-accent' as string]: tool.accent }}
      onClick={() => onOpen(tool.id)}
    >
      <div className="tool-card-head">
        <ToolMark tool={tool.id} size={38} />
        <div>
          <h3>{tool.name}</h3>
          <span>{managed} 个托管连接</span>
        </div>
      </div>
      {state}
      {active &&
        (remaining !== null ? (
          <div className="tool-figure">
            <div>
              <span>剩余额度</span>
              <strong>{remaining}%</strong>
            </div>
            <div className="quota-bar">
              <span style={{ width: `${remaining}%` }} />
            </div>
          </div>
        ) : (
          <div className="tool-figure">
            <div>
              <span>余额计费</span>
              <strong>{formatMoney(snapshot.account.balance)}</strong>
            </div>
          </div>
        ))}
    </button>
  );
}

export function OverviewView() {
  const { snapshot, promotions, openPromotion, openNewConnection, openView, reloadSnapshot } = useShell();
  const notify = useNotify();
  const [refreshing, setRefreshing] = useState(false);
  const [resetTarget, setResetTarget] = useState<ResetTarget | null>(null);
  const items = useMemo(() => deriveTrayQuotaItems(snapshot), [snapshot]);
  const overviewPromotions = promotionsOn(promotions, 'overview');
  const attention = snapshot.providerStatuses.some(needsAttention);
  const active = snapshot.connections.filter((c) => c.state === 'active');
  const latest = active
    .map((c) => c.lastActivatedAt)
    .filter((time): time is string => !!time)
    .sort((a, b) => Date.parse(b) - Date.parse(a))[0];

  const refresh = async () => {
    setRefreshing(true);
    try {
      await reloadSnapshot();
    } catch (error) {
      notify('error', '刷新失败', errorText(error));
    } finally {
      setRefreshing(false);
    }
  };

  const openTool = (tool: Provider) => openView('connections', { toolFilter: tool });
  const hello = `${greeting(new Date().getHours())}，${snapshot.account.username}`;

  return (
    <>
      <header className="view-header">
        <div>
          <h1 data-testid="greeting" className="clip" title={hello}>
            {hello}
          </h1>
          <p className="view-subtitle">{attention ? '检测到需要确认的本机 Provider 配置。' : '你的托管连接都已就位。'}</p>
        </div>
        <div className="view-header-actions">
          <button type="button" className="icon-button" aria-label="刷新" title="刷新" onClick={() => void refresh()} {...busyProps(refreshing)}>
            <RefreshCw size={17} className={refreshing ? 'spinning' : ''} />
          </button>
        </div>
      </header>

      {snapshot.dataIssues.map((issue, index) => (
        <section className="panel data-issue" data-testid="data-issue" key={`${issue.area}-${index}`}>
          <AlertTriangle size={18} />
          <div>
            <strong>部分数据刷新失败</strong>
            <p>{issue.message}</p>
            <small>其他数据仍来自本次刷新；此项未被伪装为空数据。</small>
          </div>
        </section>
      ))}

      {snapshot.serverConnections.length > 0 && (
        <section className="panel server-callout" data-testid="server-callout">
          <Server size={20} />
          <div>
            <strong>{snapshot.serverConnections.length} 个服务器连接可在本机启用</strong>
            <p>选择需要使用的 Provider 即可。</p>
          </div>
          <button type="button" className="button secondary" onClick={() => openView('connections', { toolFilter: null })}>
            去启用
          </button>
        </section>
      )}

      <section className="metric-row">
        <div className="panel metric">
          <span>当前启用</span>
          <strong>{active.length} 个连接</strong>
        </div>
        <div className="panel metric">
          <span>账户余额</span>
          <strong>{formatMoney(snapshot.account.balance)}</strong>
        </div>
        <div className="panel metric">
          <span>最近切换</span>
          <strong>{formatRelativeTime(latest ?? null)}</strong>
        </div>
      </section>

      {items.length > 0 && (
        <section className="panel" data-testid="overview-quota">
          <div className="panel-heading">
            <div>
              <h2>订阅额度与重置</h2>
              <p>重置会同时清空日、周、月当前用量</p>
            </div>
          </div>
          <div className="quota-rows">
            {items.map((item) => (
              <div className="quota-row" key={item.source} data-source={item.source}>
                <ToolMark tool={item.source} size={32} />
                <strong className="quota-row-name">{item.providerName}</strong>
                <span className="quota-row-remaining">剩余 {item.remaining}%</span>
                <span className="quota-row-cards">
                  重置次数 <b>×{item.resetCardCount}</b>
                </span>
                <button
                  type="button"
                  className="button secondary"
                  disabled={item.resetCardCount <= 0}
                  onClick={() =>
                    setResetTarget({
                      subscriptionId: item.subscriptionId,
                      toolName: item.providerName,
                      resetCardCount: item.resetCardCount,
                    })
                  }
                >
                  <RotateCcw size={14} /> {item.resetCardCount > 0 ? '立即重置' : '暂无次数'}
                </button>
              </div>
            ))}
          </div>
        </section>
      )}

      <section className="panel" data-testid="overview-tools">
        <div className="panel-heading">
          <div>
            <h2>你的 Provider</h2>
            <p>选择一个 Provider 查看并切换连接</p>
          </div>
          <button type="button" className="link-button" onClick={() => openView('connections', { toolFilter: null })}>
            查看全部 <ArrowRight size={14} />
          </button>
        </div>
        <div className="tool-grid">
          {TOOLS.map((tool) => (
            <ToolCard key={tool.id} tool={tool} snapshot={snapshot} onOpen={openTool} />
          ))}
        </div>
      </section>

      {overviewPromotions.length > 0 && (
        <section className="panel" data-testid="overview-promotions">
          <div className="panel-heading">
            <div>
              <h2>更多 Mobrin 工具</h2>
              <p>按需打开，不影响当前连接与订阅。</p>
            </div>
          </div>
          <div className="promotion-grid compact">
            {overviewPromotions.map((item) => (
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
      {resetTarget && <ResetDialog target={resetTarget} onClose={() => setResetTarget(null)} />}
    </>
  );
}
