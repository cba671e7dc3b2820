// The menu-bar window's page: the quota of the chosen tool as a ring, its reset cards and today's
// usage. It follows the appearance the main window stores and reloads whenever the popover opens.
import { Check, ChevronDown, ExternalLink, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { DashboardSnapshot, Provider, UsageStatsTotals } from '../../shared/api/types';
import { useCommand } from '../../shared/api/useCommand';
import { errorText } from '../../shared/format';
import { ThemeAssetsContext } from '../../shared/preferences/ThemeAssets';
import { useAppearance } from '../../shared/preferences/useAppearance';
import {
  deriveTrayQuotaItems,
  itemCountdown,
  quotaTone,
  shortToolName,
  shownQuotaItem,
  TONE_TEXT,
  type QuotaItem,
} from '../../shared/quota';
import { toolInfo } from '../../shared/tools';
import { BrandMark } from '../../shared/ui/BrandMark';
import { busyProps, waitingProps } from '../../shared/ui/busy';
import { Presence } from '../../shared/ui/Presence';
import { useFocusCycle } from '../../shared/ui/useFocusCycle';
import { useFocusRescue } from '../../shared/ui/useFocusRescue';
import { clockTime, formatTodayCost, formatTodayCount, todayQuery } from './today';
import './popover.css';

type PopoverState = 'quota' | 'loading' | 'error' | 'idle';

const STATUS_TEXT: Record<Exclude<PopoverState, 'quota'>, {
  subtitle: string;
  title: string;
  detail: string;
  monitor: string;
  note: string;
  noteDetail: string;
}> = {
  loading: {
    subtitle: '正在读取连接与额度',
    title: '正在同步额度',
    detail: '正在读取连接与订阅信息…',
    monitor: '同步中',
    note: '正在更新菜单栏状态',
    noteDetail: '同步完成后会自动显示',
  },
  error: {
    subtitle: '额度同步暂不可用',
    title: '额度暂时不可用',
    detail: '这只影响额度显示，连接与配置管理仍可使用。',
    monitor: '待重试',
    note: '可以稍后重新读取',
    noteDetail: '点击左下角更新重试',
  },
  idle: {
    subtitle: '当前未使用订阅连接',
    title: '当前未监控订阅额度',
    detail: '使用官方或非订阅连接时，这是正常状态。',
    monitor: '未接入',
    note: '需要时再启用订阅连接',
    noteDetail: '启用后会自动显示剩余额度',
  },
};

function Ring({ remaining }: { remaining: number }) {
  const gradient = `tray-ring-${useId().replace(/:/g, '')}`;
  return (
    <svg className="tray-ring" viewBox="0 0 100 100" aria-hidden>
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" className="ring-stop-start" />
          <stop offset="52%" className="ring-stop-middle" />
          <stop offset="100%" className="ring-stop-end" />
        </linearGradient>
      </defs>
      <circle className="tray-ring-track" cx="50" cy="50" r="42" pathLength={100} />
      <circle
        className="tray-ring-value"
        data-testid="tray-ring"
        cx="50"
        cy="50"
        r="42"
        pathLength={100}
        stroke={`url(#${gradient})`}
        strokeDasharray="100"
        strokeDashoffset={100 - remaining}
        transform="rotate(-90 50 50)"
      />
    </svg>
  );
}

export function Popover() {
  const { activePack } = useAppearance({ owner: false });
  // Tab goes round the popover's controls as in the main window, never to the view itself.
  useFocusCycle();
  useFocusRescue();
  const [snapshot, setSnapshot] = useState<DashboardSnapshot | null>(null);
  const [source, setSource] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [updatedAt, setUpdatedAt] = useState<Date | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState<string | null>(null);
  const [stats, setStats] = useState<UsageStatsTotals | null>(null);
  const pickerRef = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [nextSnapshot, nextSource] = await Promise.all([desktopApi.snapshot(), desktopApi.trayQuotaSource()]);
      setSnapshot(nextSnapshot);
      setSource(nextSource);
      setError(null);
      setUpdatedAt(new Date());
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
    return desktopApi.onTrayOpened(() => {
      setPickerOpen(false);
      setConfirming(false);
      setFeedback(null);
      void load();
    });
  }, [load]);

  const items = useMemo(() => (snapshot ? deriveTrayQuotaItems(snapshot) : []), [snapshot]);
  const shown = shownQuotaItem(items, source);
  const pickerSource: Provider =
    (items.find((item) => item.source === source)?.source ?? shown?.source) || 'codex';
  const state: PopoverState = shown ? 'quota' : loading ? 'loading' : error ? 'error' : 'idle';

  const shownSubscription = shown?.subscriptionId ?? null;
  const shownGroup = shown?.groupId ?? null;
  useEffect(() => {
    setConfirming(false);
    setFeedback(null);
  }, [shownSubscription]);

  // Asked again after every snapshot, so the day's figures are as fresh as the quota beside them.
  useCommand(
    () => {
      setStats(null);
      return shownGroup === null || updatedAt === null ? null : desktopApi.usageStats(todayQuery(new Date(), shownGroup));
    },
    [shownGroup, updatedAt],
    { onAnswer: setStats },
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // The key is this page's: WebKitGTK hands a key the page leaves unhandled back to the window
      // once the page is done with it. Here the window has gone meanwhile, the key is dropped with
      // it, and the view then passes the next key it gets, the first of the next opening, to the
      // window instead of the page.
      event.preventDefault();
      if (pickerOpen) setPickerOpen(false);
      else void desktopApi.hideTrayPopover().catch(() => {});
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pickerOpen]);

  useEffect(() => {
    if (!pickerOpen) return;
    const onDown = (event: MouseEvent) => {
      if (!pickerRef.current?.contains(event.target as Node)) setPickerOpen(false);
    };
    window.addEventListener('mousedown', onDown);
    return () => window.removeEventListener('mousedown', onDown);
  }, [pickerOpen]);

  const chooseSource = async (next: Provider) => {
    setPickerOpen(false);
    try {
      setSnapshot(await desktopApi.setTrayQuotaSource(next));
      setSource(next);
    } catch (failure) {
      setFeedback(errorText(failure));
    }
  };

  const confirmReset = async (item: QuotaItem) => {
    setBusy(true);
    try {
      setSnapshot(await desktopApi.useSubscriptionResetCard(item.subscriptionId));
      setFeedback('额度已重置');
    } catch (failure) {
      setFeedback(errorText(failure));
    } finally {
      setBusy(false);
      setConfirming(false);
    }
  };

  const followPointer = (event: React.PointerEvent<HTMLElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    event.currentTarget.style.setProperty('--tray-glow-x', `${(((event.clientX - box.left) / box.width) * 100).toFixed(1)}%`);
    event.currentTarget.style.setProperty('--tray-glow-y', `${(((event.clientY - box.top) / box.height) * 100).toFixed(1)}%`);
  };

  const tone = shown ? quotaTone(shown.remaining) : null;
  const status = state === 'quota' ? null : STATUS_TEXT[state];

  return (
    <ThemeAssetsContext.Provider value={activePack?.assets ?? {}}>
      <main
        className="orvane-popover tray"
        data-testid="app-ready"
        data-provider={shown?.source ?? 'codex'}
        data-state={state}
        data-tone={tone ?? undefined}
      >
        <header className="tray-header">
          <BrandMark size={26} />
          <div className="tray-heading">
            <h1>{shown ? `${shortToolName(shown.source)} 额度` : 'Orvane'}</h1>
            <p>{shown ? (items.length > 1 ? '已固定显示在菜单栏' : '当前订阅额度') : status!.subtitle}</p>
          </div>
          {items.length > 1 && (
            <div className="tray-picker" ref={pickerRef}>
              <button
                type="button"
                className="tray-picker-button"
                aria-haspopup="menu"
                aria-expanded={pickerOpen}
                onClick={() => setPickerOpen((open) => !open)}
              >
                <span className="tray-dot" style={{ background: toolInfo(pickerSource).accent }} />
                {shortToolName(pickerSource)}
                <ChevronDown size={13} />
              </button>
              <Presence>
                {pickerOpen && (
                  <ul key="menu" role="menu" className="tray-picker-menu">
                    {items.map((item) => (
                      <li key={item.source}>
                        <button type="button" role="menuitem" onClick={() => void chooseSource(item.source)}>
                          <span className="tray-mark" style={{ ['--tool-accent' as string]: toolInfo(item.source).accent }}>
                            {toolInfo(item.source).mark}
                          </span>
                          <span className="tray-picker-name">
                            <strong>{item.providerName}</strong>
                            <small>{item.periodLabel}</small>
                          </span>
                          {item.source === pickerSource ? <Check size={14} /> : <em>{item.remaining}%</em>}
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </Presence>
            </div>
          )}
        </header>

        {shown && tone ? (
          <>
            <section className="tray-card" data-testid="tray-card" onPointerMove={followPointer}>
              <div className="tray-card-head">
                <span className="tray-card-title">
                  {shown.connectionName} · {shown.periodLabel}
                </span>
                <span className="tray-tag">当前</span>
              </div>
              <div className="tray-card-body">
                <div className="tray-ring-box">
                  <Ring remaining={shown.remaining} />
                  <div className="tray-ring-figure">
                    <strong data-testid="tray-remaining">
                      {shown.remaining}
                      <small>%</small>
                    </strong>
                    <span>剩余</span>
                  </div>
                </div>
                <div className="tray-facts">
                  <div className="tray-tone">
                    <strong>{TONE_TEXT[tone].title}</strong>
                    <span>{TONE_TEXT[tone].detail}</span>
                  </div>
                  <div className="tray-fact">
                    <span>重置</span>
                    <strong data-testid="tray-countdown">{itemCountdown(shown)}</strong>
                  </div>
                  <div className="tray-fact">
                    <span>重置次数</span>
                    <strong>×{shown.resetCardCount}</strong>
                    <button
                      type="button"
                      className="tray-use"
                      disabled={shown.resetCardCount <= 0 || busy}
                      onClick={() => setConfirming(true)}
                    >
                      {shown.resetCardCount > 0 ? '使用' : '暂无'}
                    </button>
                  </div>
                </div>
              </div>
              <div className="tray-bar">
                <span style={{ width: `${shown.used}%` }} />
              </div>
            </section>
            {confirming ? (
              <section className="tray-confirm" data-testid="tray-confirm">
                <div>
                  <strong>使用 1 次重置？</strong>
                  <span>日、周、月用量都会归零</span>
                </div>
                <div className="tray-confirm-actions">
                  <button type="button" className="tray-ghost" {...waitingProps(busy)} onClick={() => setConfirming(false)}>
                    取消
                  </button>
                  <button type="button" className="tray-primary" {...busyProps(busy)} onClick={() => void confirmReset(shown)}>
                    {busy ? '处理中' : '确认'}
                  </button>
                </div>
              </section>
            ) : (
              <section className="tray-today" data-testid="tray-today">
                <div className="tray-today-head">
                  <strong>今天</strong>
                  <span data-testid="tray-feedback">{feedback ?? '当前连接'}</span>
                </div>
                <dl>
                  <div>
                    <dt>请求</dt>
                    <dd>{stats ? formatTodayCount(stats.totalRequests) : '—'}</dd>
                  </div>
                  <div>
                    <dt>Token</dt>
                    <dd>{stats ? formatTodayCount(stats.totalTokens) : '—'}</dd>
                  </div>
                  <div>
                    <dt>实际扣费</dt>
                    <dd>{stats ? formatTodayCost(Number(stats.totalActualCost)) : '—'}</dd>
                  </div>
                </dl>
              </section>
            )}
          </>
        ) : (
          <section className="tray-status" data-testid="tray-status">
            <div className="tray-status-head">
              <strong>{status!.title}</strong>
              <p>{status!.detail}</p>
            </div>
            <ul className="tray-status-lines">
              <li>
                <span>Orvane</span>
                <strong>运行正常</strong>
              </li>
              <li>
                <span>额度监控</span>
                <strong>{status!.monitor}</strong>
              </li>
            </ul>
            <div className="tray-note">
              <strong>{status!.note}</strong>
              <span>{status!.noteDetail}</span>
            </div>
          </section>
        )}

        <footer className="tray-footer">
          <button type="button" className="tray-ghost" onClick={() => void load()} {...busyProps(loading)}>
            <RefreshCw size={13} className={loading ? 'spinning' : ''} />
            {loading ? '正在更新' : updatedAt ? `${clockTime(updatedAt)} 更新` : '更新'}
          </button>
          <button type="button" className="tray-ghost" onClick={() => void desktopApi.openTrayUsage().catch(() => {})}>
            打开主窗口 <ExternalLink size={13} />
          </button>
        </footer>
      </main>
    </ThemeAssetsContext.Provider>
  );
}
