// Usage records, their totals and the failed requests of the signed-in account over 7, 30 or 90 days.
import { RefreshCw, X } from 'lucide-react';
import { useCallback, useMemo, useState, type FormEvent } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { UsageErrorRecordPage, UsageRecord, UsageRecordPage, UsageStatsTotals } from '../../shared/api/types';
import { usageErrorQuery, usageQuery } from '../../shared/api/usageQuery';
import { useCommand } from '../../shared/api/useCommand';
import {
  errorText,
  formatCompact,
  formatCount,
  formatDateTime,
  formatDuration,
  formatUsd,
} from '../../shared/format';
import { useShell } from '../../shared/shell';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { ErrorDetailDialog, statusTone } from './ErrorDetailDialog';
import { Pagination } from './Pagination';
import {
  categoryLabel,
  ERROR_CATEGORIES,
  periodDates,
  requestTypeLabel,
  STATUS_FILTERS,
} from './usageTypes';
import './usage.css';

const PERIODS = [7, 30, 90] as const;
const PAGE_SIZE = 20;

type Tab = 'records' | 'errors';
type Loaded<T> = { state: 'loading' } | { state: 'failed'; text: string } | { state: 'ready'; value: T };

function systemTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone ?? 'UTC';
}

function useHealthLine(): string | null {
  const { snapshot } = useShell();
  const troubled = snapshot.connectionReconciliations.filter((item) => item.status !== 'ok');
  const count = snapshot.dataIssues.length + troubled.length;
  if (count === 0) return null;
  const detail = snapshot.dataIssues[0]?.message ?? troubled[0]?.message ?? '请刷新连接状态后重试';
  return `检测到 ${count} 项运行异常 · ${detail || '请刷新连接状态后重试'}`;
}

export function UsageView() {
  const { snapshot } = useShell();
  const [days, setDays] = useState<number>(7);
  const [tab, setTab] = useState<Tab>('records');
  const [recordsPage, setRecordsPage] = useState(1);
  const [errorsPage, setErrorsPage] = useState(1);
  const [groupId, setGroupId] = useState<number | null>(null);
  const [category, setCategory] = useState<string | null>(null);
  const [statusCode, setStatusCode] = useState<number | null>(null);
  const [modelDraft, setModelDraft] = useState('');
  const [model, setModel] = useState('');
  const [records, setRecords] = useState<Loaded<UsageRecordPage>>({ state: 'loading' });
  const [stats, setStats] = useState<UsageStatsTotals | null>(null);
  const [errors, setErrors] = useState<Loaded<UsageErrorRecordPage>>({ state: 'loading' });
  const [detailId, setDetailId] = useState<number | null>(null);
  const health = useHealthLine();

  const groups = useMemo(
    () =>
      snapshot.groups
        .filter((group) => group.status === 'active')
        .sort((a, b) => a.name.localeCompare(b.name)),
    [snapshot.groups],
  );
  const { startDate, endDate } = periodDates(days);

  const reloadRecords = useCommand(
    () => {
      const input = usageQuery({
        page: recordsPage,
        pageSize: PAGE_SIZE,
        startDate,
        endDate,
        timezone: systemTimeZone(),
        groupId,
        model: model === '' ? null : model,
        sortBy: 'created_at',
        sortOrder: 'desc',
      });
      setRecords({ state: 'loading' });
      return Promise.all([desktopApi.usageRecords(input), desktopApi.usageStats(input)]);
    },
    [recordsPage, startDate, endDate, groupId, model],
    {
      onAnswer: ([page, totals]) => {
        // A page past the end (the records shrank meanwhile) turns into the last one.
        if (page.pages >= 1 && recordsPage > page.pages) {
          setRecordsPage(page.pages);
          return;
        }
        setRecords({ state: 'ready', value: page });
        setStats(totals);
      },
      onFailure: (failure) => setRecords({ state: 'failed', text: errorText(failure) }),
    },
  );

  const reloadErrors = useCommand(
    () => {
      const input = usageErrorQuery({
        page: errorsPage,
        pageSize: PAGE_SIZE,
        startDate,
        endDate,
        timezone: systemTimeZone(),
        model: model === '' ? null : model,
        statusCode,
        category,
        sortBy: 'created_at',
        sortOrder: 'desc',
      });
      setErrors({ state: 'loading' });
      return desktopApi.usageErrors(input);
    },
    [errorsPage, startDate, endDate, model, statusCode, category],
    {
      onAnswer: (page) => {
        if (page.pages >= 1 && errorsPage > page.pages) {
          setErrorsPage(page.pages);
          return;
        }
        setErrors({ state: 'ready', value: page });
      },
      onFailure: (failure) => setErrors({ state: 'failed', text: errorText(failure) }),
    },
  );

  const choosePeriod = (next: number) => {
    setDays(next);
    setRecordsPage(1);
    setErrorsPage(1);
  };
  const applyModel = (next: string) => {
    setModelDraft(next);
    setModel(next.trim());
    setRecordsPage(1);
    setErrorsPage(1);
  };
  const submitModel = (event: FormEvent) => {
    event.preventDefault();
    applyModel(modelDraft);
  };
  const reload = tab === 'records' ? reloadRecords : reloadErrors;
  const detailFailed = useCallback((failure: unknown) => {
    setDetailId(null);
    setErrors({ state: 'failed', text: errorText(failure) });
  }, []);

  const errorsEnabled = errors.state === 'ready' && errors.value.enabled;
  return (
    <>
      <ViewHeader
        eyebrow="OBSERVABILITY"
        title="使用记录"
        subtitle="查看当前账号的请求、费用、耗时与服务端脱敏异常。"
        actions={
          <button type="button" className="button secondary" onClick={reload} aria-label="刷新">
            <RefreshCw size={15} /> 刷新
          </button>
        }
      />
      {health && (
        <p className="usage-health" data-testid="usage-health">
          {health}
        </p>
      )}
      <div className="segmented usage-periods" role="group" aria-label="时间范围">
        {PERIODS.map((period) => (
          <button
            key={period}
            type="button"
            className={`segment${period === days ? ' active' : ''}`}
            aria-pressed={period === days}
            onClick={() => choosePeriod(period)}
          >
            {`${period} 天`}
          </button>
        ))}
      </div>
      <Metrics stats={records.state === 'ready' ? stats : null} days={days} />
      <section className="panel usage-panel">
        <div className="usage-toolbar">
          <div className="usage-tabs" role="tablist">
            <button type="button" role="tab" aria-selected={tab === 'records'} className={tab === 'records' ? 'active' : ''} onClick={() => setTab('records')}>
              用量明细 <span className="usage-count">{records.state === 'ready' ? formatCount(records.value.total) : '—'}</span>
            </button>
            <button type="button" role="tab" aria-selected={tab === 'errors'} className={tab === 'errors' ? 'active' : ''} onClick={() => setTab('errors')}>
              异常请求{' '}
              <span className={`usage-count${errorsEnabled ? ' danger' : ''}`} data-testid="errors-total">
                {errors.state === 'ready' ? formatCount(errors.value.total) : '—'}
              </span>
            </button>
          </div>
          <div className="usage-filters">
            {tab === 'records' ? (
              <select
                aria-label="Group"
                value={groupId ?? ''}
                onChange={(event) => {
                  setGroupId(event.target.value === '' ? null : Number(event.target.value));
                  setRecordsPage(1);
                }}
              >
                <option value="">全部 Group</option>
                {groups.map((group) => (
                  <option key={group.id} value={group.id}>
                    {group.name}
                  </option>
                ))}
              </select>
            ) : (
              <>
                <select
                  aria-label="分类"
                  value={category ?? ''}
                  onChange={(event) => {
                    setCategory(event.target.value === '' ? null : event.target.value);
                    setErrorsPage(1);
                  }}
                >
                  <option value="">全部分类</option>
                  {ERROR_CATEGORIES.map(([key, label]) => (
                    <option key={key} value={key}>
                      {label}
                    </option>
                  ))}
                </select>
                <select
                  aria-label="状态"
                  value={statusCode ?? ''}
                  onChange={(event) => {
                    setStatusCode(event.target.value === '' ? null : Number(event.target.value));
                    setErrorsPage(1);
                  }}
                >
                  <option value="">全部状态</option>
                  {STATUS_FILTERS.map((status) => (
                    <option key={status} value={status}>{`HTTP ${status}`}</option>
                  ))}
                </select>
              </>
            )}
            <form className="usage-model-filter" onSubmit={submitModel}>
              <input
                aria-label="筛选模型"
                placeholder="筛选模型"
                value={modelDraft}
                onChange={(event) => setModelDraft(event.target.value)}
              />
              {(modelDraft !== '' || model !== '') && (
                <button type="button" className="icon-button" aria-label="清空模型筛选" title="清空模型筛选" onClick={() => applyModel('')}>
                  <X size={14} />
                </button>
              )}
            </form>
          </div>
        </div>
        {tab === 'records' ? (
          <RecordsTab loaded={records} onRetry={reloadRecords} onPage={setRecordsPage} />
        ) : (
          <ErrorsTab loaded={errors} onRetry={reloadErrors} onPage={setErrorsPage} onDetail={setDetailId} />
        )}
      </section>
      {detailId !== null && <ErrorDetailDialog errorId={detailId} onClose={() => setDetailId(null)} onFailed={detailFailed} />}
    </>
  );
}

function Metrics({ stats, days }: { stats: UsageStatsTotals | null; days: number }) {
  const cards: [string, string, string][] = [
    ['请求数', stats ? formatCount(stats.totalRequests) : '—', `近 ${days} 天`],
    ['Token', stats ? formatCompact(stats.totalTokens) : '—', `输入 ${stats ? formatCompact(stats.totalInputTokens) : '—'}`],
    ['实际扣费', stats ? formatUsd(stats.totalActualCost) : '—', `标准 ${stats ? formatUsd(stats.totalCost) : '—'}`],
    ['平均耗时', stats ? formatDuration(stats.averageDurationMs) : '—', '服务端统计'],
  ];
  return (
    <div className="usage-metrics" data-testid="usage-metrics">
      {cards.map(([label, value, note]) => (
        <div key={label} className="panel usage-metric">
          <span className="usage-muted">{label}</span>
          <strong>{value}</strong>
          <span className="usage-muted">{note}</span>
        </div>
      ))}
    </div>
  );
}

function LoadFailed({ text, onRetry }: { text: string; onRetry: () => void }) {
  return (
    <div className="usage-state" data-testid="usage-failed">
      <strong>读取失败</strong>
      <p>{text}</p>
      <button type="button" className="button secondary" onClick={onRetry}>
        重试
      </button>
    </div>
  );
}

function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="usage-state">
      <strong>{title}</strong>
      <p>{text}</p>
    </div>
  );
}

function recordTokens(record: UsageRecord): number {
  return record.inputTokens + record.outputTokens + record.cacheCreationTokens + record.cacheReadTokens;
}

function RecordsTab({
  loaded,
  onRetry,
  onPage,
}: {
  loaded: Loaded<UsageRecordPage>;
  onRetry: () => void;
  onPage: (page: number) => void;
}) {
  if (loaded.state === 'loading') return <p className="usage-state usage-muted">正在同步使用记录…</p>;
  if (loaded.state === 'failed') return <LoadFailed text={loaded.text} onRetry={onRetry} />;
  const { items, page, pages, total } = loaded.value;
  if (items.length === 0) return <Empty title="没有匹配的使用记录" text="调整日期、Group 或模型筛选后再试。" />;
  return (
    <>
      <div className="usage-table-wrap">
        <table className="usage-table records" data-testid="records-table">
          <thead>
            <tr>
              <th>时间</th>
              <th>模型 / 请求</th>
              <th>Group / Key</th>
              <th>Token</th>
              <th>实际扣费</th>
              <th>耗时</th>
            </tr>
          </thead>
          <tbody>
            {items.map((record) => {
              const model = record.model || '未记录模型';
              const request = `${record.inboundEndpoint || '未知入口'} · ${requestTypeLabel(record.requestType)}`;
              const group = record.group?.name ?? `Group ${record.groupId ?? '—'}`;
              const key = record.apiKey?.name ?? `Key #${record.apiKeyId}`;
              return (
                <tr key={record.id}>
                  <td>{formatDateTime(record.createdAt)}</td>
                  <td>
                    <strong title={model}>{model}</strong>
                    <span className="usage-muted" title={request}>
                      {request}
                    </span>
                  </td>
                  <td>
                    <strong title={group}>{group}</strong>
                    <span className="usage-muted" title={key}>
                      {key}
                    </span>
                  </td>
                  <td>
                    <strong>{formatCompact(recordTokens(record))}</strong>
                    <span className="usage-muted">{`${formatCompact(record.inputTokens)} in · ${formatCompact(record.outputTokens)} out`}</span>
                  </td>
                  <td>
                    <strong>{formatUsd(record.actualCost)}</strong>
                    {record.totalCost !== record.actualCost && <span className="usage-muted">{formatUsd(record.totalCost)}</span>}
                  </td>
                  <td>{formatDuration(record.durationMs)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <Pagination page={page} pages={pages} total={total} onPage={onPage} />
    </>
  );
}

function ErrorsTab({
  loaded,
  onRetry,
  onPage,
  onDetail,
}: {
  loaded: Loaded<UsageErrorRecordPage>;
  onRetry: () => void;
  onPage: (page: number) => void;
  onDetail: (id: number) => void;
}) {
  if (loaded.state === 'loading') return <p className="usage-state usage-muted">正在读取脱敏异常…</p>;
  if (loaded.state === 'failed') return <LoadFailed text={loaded.text} onRetry={onRetry} />;
  const answer = loaded.value;
  if (!answer.enabled) {
    return (
      <div className="usage-state" data-testid="errors-disabled">
        <strong>服务器未开放异常请求查看</strong>
        <p>{answer.disabledReason || '管理员关闭了用户级错误请求视图；用量明细仍可正常使用。'}</p>
      </div>
    );
  }
  if (answer.items.length === 0) return <Empty title="这个范围内没有异常请求" text="服务端没有返回符合筛选条件的失败记录。" />;
  return (
    <>
      <div className="usage-table-wrap">
        <table className="usage-table" data-testid="errors-table">
          <thead>
            <tr>
              <th>时间</th>
              <th>状态</th>
              <th>模型 / 入口</th>
              <th>Group / Key</th>
              <th>错误摘要</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {answer.items.map((item) => (
              <tr key={item.id}>
                <td>{formatDateTime(item.createdAt)}</td>
                <td>
                  <span className={`usage-status ${statusTone(item.statusCode)}`} data-tone={statusTone(item.statusCode)}>
                    {item.statusCode}
                  </span>
                  <span className="usage-muted">{categoryLabel(item.category)}</span>
                </td>
                <td>
                  <strong>{item.model || '未记录模型'}</strong>
                  <span className="usage-muted">{item.inboundEndpoint || '未知入口'}</span>
                </td>
                <td>
                  <strong>{item.groupName || '—'}</strong>
                  <span className="usage-muted">{item.keyDeleted ? 'Key 已删除' : item.keyName || '—'}</span>
                </td>
                <td className="usage-message">{item.message || '—'}</td>
                <td>
                  <button type="button" className="button ghost compact" onClick={() => onDetail(item.id)}>
                    详情
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <Pagination page={answer.page} pages={answer.pages} total={answer.total} onPage={onPage} />
    </>
  );
}
