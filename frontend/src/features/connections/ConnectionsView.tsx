// The connections view: filters, the tools' configuration notices, server connections, the cards
// with their enable actions, and the dialogs for new and managed connections.
import { AlertTriangle, Plus, Search, ShieldCheck } from 'lucide-react';
import { useState } from 'react';
import type { ConnectionRecord, Provider, StoredProvider } from '../../shared/api/types';
import { formatMoney, formatRelativeTime } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { toolInfo, toolLook } from '../../shared/tools';
import { waitingProps, workControl } from '../../shared/ui/busy';
import { ToolMark } from '../../shared/ui/ToolMark';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { ManageConnectionDialog } from './ManageConnectionDialog';
import { SegmentedChoice } from './SegmentedChoice';
import {
  attentionNotice,
  cardAction,
  connectionRemaining,
  hasSubscription,
  matchesSearch,
  reconciliationOf,
} from './rules';
import './connections.css';

const FILTERS: readonly { id: Provider | null; label: string }[] = [
  { id: null, label: '全部' },
  { id: 'codex', label: 'Codex' },
  { id: 'claude', label: 'Claude Code' },
  { id: 'gemini', label: 'Gemini' },
];

export function ConnectionsView() {
  const { snapshot, toolFilter, setToolFilter, openNewConnection, openView, activation } = useShell();
  const { running, activate, enableServer } = activation;
  const [query, setQuery] = useState('');
  const [managing, setManaging] = useState<ConnectionRecord | null>(null);

  const inFilter = (tool: StoredProvider) => toolFilter === null || toolFilter === tool;
  const connections = snapshot.connections.filter((c) => inFilter(c.provider) && matchesSearch(c, query));
  const servers = snapshot.serverConnections.filter((c) => inFilter(c.provider) && matchesSearch(c, query));
  const notices = snapshot.providerStatuses
    .filter((status) => inFilter(status.provider))
    .map(attentionNotice)
    .filter((notice) => notice !== null);

  const busy = running !== null;
  return (
    <>
      <ViewHeader
        eyebrow="CONNECTIONS"
        title="连接"
        subtitle="管理 Codex、Claude Code 与 Gemini CLI 连接。"
        actions={
          <button type="button" className="button primary" onClick={() => openNewConnection(toolFilter ?? 'codex')}>
            <Plus size={16} /> 新建连接
          </button>
        }
      />

      <div className="connection-filters">
        <SegmentedChoice label="Provider 筛选" options={FILTERS} value={toolFilter} onChange={setToolFilter} />
        <label className="search-field">
          <Search size={15} />
          <input type="search" placeholder="搜索连接" value={query} onChange={(e) => setQuery(e.target.value)} />
        </label>
      </div>

      {notices.map((notice) => (
        <section key={notice.tool} className="panel attention-notice" data-testid="attention-notice">
          <AlertTriangle size={18} />
          <div>
            <strong>{notice.title}</strong>
            <p>{notice.detail}</p>
            <span>{notice.footer}</span>
          </div>
        </section>
      ))}

      {servers.length > 0 && (
        <section className="panel" data-testid="server-connections">
          <div className="panel-heading">
            <div>
              <h2>服务器已有连接</h2>
              <p>网页创建的 API Key 可直接在这台设备启用</p>
            </div>
          </div>
          <div className="server-list">
            {servers.map((candidate) => (
              <div key={candidate.id} className="server-row">
                <ToolMark tool={candidate.provider} size={32} />
                <div className="grow">
                  <strong className="clip" title={candidate.name}>
                    {candidate.name}
                  </strong>
                  <span className="clip" title={`${toolInfo(candidate.provider).name} · ${candidate.groupName}`}>
                    {toolInfo(candidate.provider).name} · {candidate.groupName}
                  </span>
                </div>
                <button
                  type="button"
                  className="button secondary"
                  {...workControl(running === candidate.id, { waiting: busy })}
                  onClick={() => void enableServer(candidate)}
                >
                  {running === candidate.id ? '正在启用…' : '启用'}
                </button>
              </div>
            ))}
          </div>
        </section>
      )}

      {connections.length === 0 && servers.length === 0 ? (
        <section className="panel empty-panel">
          <strong>这里还没有连接</strong>
          <p>选择一个 Provider 与服务分组开始。</p>
          <button type="button" className="button primary" onClick={() => openNewConnection(toolFilter ?? 'codex')}>
            <Plus size={16} /> 新建连接
          </button>
        </section>
      ) : (
        <div className="connection-grid">
          {connections.map((connection) => {
            const official = connection.kind === 'official';
            const action = cardAction(snapshot, connection);
            const reconciliation = reconciliationOf(snapshot, connection);
            const subscribed = hasSubscription(snapshot, connection);
            const remaining = connectionRemaining(snapshot, connection);
            const subtitle = `${toolLook(connection.provider).name} · ${
              official
                ? connection.officialAccountDetected
                  ? '本机已登录账号'
                  : '需要先在官方客户端完成登录'
                : connection.groupName
            }`;
            return (
              <article
                key={connection.id}
                className={connection.state === 'active' ? 'panel connection-card active' : 'panel connection-card'}
                data-connection={connection.id}
                style={{ ['--tool-accent' as string]: toolLook(connection.provider).accent }}
              >
                <div className="card-top">
                  <ToolMark tool={connection.provider} size={38} />
                  <div className="grow">
                    <div className="card-title">
                      <strong className="clip" title={connection.name}>
                        {connection.name}
                      </strong>
                      {official && <span className="tag">官方</span>}
                      {connection.state === 'active' && <span className="tag accent">当前</span>}
                    </div>
                    <span className="card-subtitle clip" title={subtitle}>
                      {subtitle}
                    </span>
                    {reconciliation && reconciliation.status !== 'ok' && (
                      <span className="card-warning">
                        <AlertTriangle size={13} /> {reconciliation.message}
                      </span>
                    )}
                  </div>
                </div>
                <dl className="card-meta">
                  <div>
                    <dt>计费方式</dt>
                    <dd>{official ? '官方订阅' : subscribed ? '订阅额度' : '余额计费'}</dd>
                  </div>
                  {official ? (
                    <div>
                      <dt>认证状态</dt>
                      <dd>{connection.officialAccountDetected ? '已登录' : '未检测到'}</dd>
                    </div>
                  ) : (
                    <div>
                      <dt>{subscribed ? '剩余额度' : '账户余额'}</dt>
                      <dd>{remaining !== null ? `${remaining}%` : formatMoney(snapshot.account.balance)}</dd>
                    </div>
                  )}
                  <div>
                    <dt>上次启用</dt>
                    <dd>{formatRelativeTime(connection.lastActivatedAt)}</dd>
                  </div>
                </dl>
                <div className="card-actions">
                  {action.kind === 'in-use' && <span className="in-use">正在使用</span>}
                  {action.kind === 'blocked' && (
                    <button type="button" className="button secondary" disabled>
                      {action.label}
                    </button>
                  )}
                  {action.kind === 'activate' && (
                    <button
                      type="button"
                      className="button primary"
                      {...workControl(running === connection.id, { waiting: busy })}
                      onClick={() => void activate(connection)}
                    >
                      {running === connection.id ? action.runningLabel : action.label}
                    </button>
                  )}
                  {!official && (
                    <button
                      type="button"
                      className="button ghost"
                      {...waitingProps(busy)}
                      onClick={() => setManaging(connection)}
                    >
                      管理连接
                    </button>
                  )}
                </div>
              </article>
            );
          })}
        </div>
      )}

      <button type="button" className="panel backup-banner" onClick={() => openView('backups')}>
        <ShieldCheck size={20} />
        <div>
          <strong>每次启用前都会创建加密备份</strong>
          <span>如果配置不符合预期，可以随时恢复到切换前状态。</span>
        </div>
      </button>

      {managing && <ManageConnectionDialog connection={managing} onClose={() => setManaging(null)} />}
    </>
  );
}

