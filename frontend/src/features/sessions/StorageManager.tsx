// Finds old Codex conversations, archives, restores or deletes them through the official CLI, and cleans
// the cache targets of the fixed whitelist. Every write is followed by a fresh scan.
import { Archive, ArchiveRestore, HardDrive, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { CodexSessionAction, StorageInventory } from '../../shared/api/types';
import { errorText, formatBytes, formatDateTime } from '../../shared/format';
import { Dialog } from '../../shared/ui/Dialog';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import {
  AGE_FILTERS,
  cacheCleanupNotice,
  cacheTargetIsEmpty,
  cacheTotalBytes,
  DEFAULT_FILTER,
  filterSessions,
  indexSessions,
  LISTED_LIMIT,
  matchesFooter,
  selectionByAction,
  sessionTime,
  sessionActionNotice,
  STATE_FILTERS,
  storageStatus,
  type NoticeText,
  type SessionFilter,
  type SessionState,
} from './storageTypes';

type Busy = 'scan' | CodexSessionAction | 'clean' | null;

interface Scan {
  inventory: StorageInventory;
  /** The moment the age filter counts back from: when this scan arrived. */
  now: number;
}

const NO_SELECTION: ReadonlySet<string> = new Set();

export function StorageManager() {
  const notify = useNotify();
  const [scan, setScan] = useState<Scan | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [filter, setFilter] = useState<SessionFilter>(DEFAULT_FILTER);
  const [selected, setSelected] = useState<ReadonlySet<string>>(NO_SELECTION);
  const [cacheSelected, setCacheSelected] = useState<ReadonlySet<string>>(NO_SELECTION);
  const [confirming, setConfirming] = useState<'delete' | 'clean' | null>(null);
  const [ticked, setTicked] = useState(false);

  /** Scans again; answers whether it worked. A failure is only announced when `announce` is set. */
  const rescan = useCallback(
    async (announce: boolean): Promise<boolean> => {
      try {
        const inventory = await desktopApi.scanCodexStorage();
        setScan({ inventory, now: Date.now() });
        setSelected(NO_SELECTION);
        setCacheSelected(NO_SELECTION);
        return true;
      } catch (failure) {
        if (announce) notify('error', 'Codex 存储扫描失败', errorText(failure));
        return false;
      }
    },
    [notify],
  );

  const scanNow = useCallback(async () => {
    setBusy('scan');
    await rescan(true);
    setBusy(null);
  }, [rescan]);

  // Opening the manager the first time reads the storage once; the development double mount must not scan twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void scanNow();
  }, [scanNow]);

  const indexed = useMemo(() => indexSessions(scan?.inventory.sessions ?? []), [scan]);
  const found = useMemo(() => (scan ? filterSessions(indexed, filter, scan.now) : []), [indexed, filter, scan]);
  const listed = useMemo(() => found.slice(0, LISTED_LIMIT), [found]);
  const counts = useMemo(() => {
    const archived = scan?.inventory.sessions.filter((session) => session.archived).length ?? 0;
    return { active: (scan?.inventory.sessions.length ?? 0) - archived, archived };
  }, [scan]);
  const byAction = useMemo(() => selectionByAction(scan?.inventory.sessions ?? [], selected), [scan, selected]);

  const changeFilter = (change: Partial<SessionFilter>) => {
    setFilter((current) => ({ ...current, ...change }));
    setSelected(NO_SELECTION);
  };

  const show = (notice: NoticeText) => notify(notice.tone, notice.title, notice.message);

  const runSessionAction = async (action: CodexSessionAction) => {
    const ids = byAction[action];
    setConfirming(null);
    setBusy(action);
    try {
      const result = await desktopApi.manageCodexSessions(ids, action, action === 'delete');
      // Even when the new scan fails, the handled sessions are no longer what was selected.
      setSelected(NO_SELECTION);
      const rescanned = await rescan(false);
      show(sessionActionNotice(action, result, !rescanned));
    } catch (failure) {
      notify('error', '会话管理失败', errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  const cleanCache = async () => {
    const ids = [...cacheSelected];
    setConfirming(null);
    setBusy('clean');
    try {
      const result = await desktopApi.cleanCodexCache(ids, true);
      setCacheSelected(NO_SELECTION);
      const rescanned = await rescan(false);
      show(cacheCleanupNotice(result, !rescanned));
    } catch (failure) {
      notify('error', '缓存清理失败', errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  const inventory = scan?.inventory ?? null;
  const running = inventory?.codexRunning ?? false;
  // Codex running, or no command-line program: no session action can be taken until a new scan.
  const sessionsLocked = running || !(inventory?.cliAvailable ?? false);
  const sessionWritesBlocked = busy !== null || sessionsLocked;
  const cacheWritesBlocked = busy !== null || running;
  const allListedSelected = listed.length > 0 && listed.every((session) => selected.has(session.id));
  const chosenTargets = inventory?.cacheTargets.filter((target) => cacheSelected.has(target.id)) ?? [];
  const chosenBytes = cacheTotalBytes(chosenTargets);

  const toggleListed = () => {
    setSelected((current) => {
      const next = new Set(current);
      for (const session of listed) {
        if (allListedSelected) next.delete(session.id);
        else next.add(session.id);
      }
      return next;
    });
  };

  const toggle = (setter: typeof setSelected, id: string, on: boolean) =>
    setter((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const confirm = (what: 'delete' | 'clean') => {
    setTicked(false);
    setConfirming(what);
  };

  return (
    <div className="sessions-tool" data-testid="storage-manager">
      <section className="panel" data-testid="storage-overview">
        <div className="panel-heading">
          <div>
            <p className="eyebrow">CONVERSATION MANAGER</p>
            <h2>对话管理</h2>
            <p className="sessions-muted">查找很久以前的对话、管理归档，并清理可安全重建的缓存</p>
          </div>
          <button type="button" className="button secondary" {...workControl(busy === 'scan', { waiting: busy !== null })} onClick={() => void scanNow()}>
            <RefreshCw size={15} className={busy === 'scan' ? 'storage-spin' : undefined} />
            {inventory ? '重新扫描' : '检查对话与空间'}
          </button>
        </div>
        {!inventory ? (
          <div className="sessions-empty">
            <strong>先做一次只读扫描</strong>
            <p className="sessions-muted">这里只检查会话数量、时间和占用空间，不会读取对话正文。</p>
          </div>
        ) : (
          <>
            <div className="storage-metrics" data-testid="storage-metrics">
              <div className="storage-metric">
                <span className="sessions-muted">当前会话</span>
                <strong>{formatBytes(inventory.activeBytes)}</strong>
                <span className="sessions-muted">{`${counts.active} 个`}</span>
              </div>
              <div className="storage-metric">
                <span className="sessions-muted">已归档会话</span>
                <strong>{formatBytes(inventory.archivedBytes)}</strong>
                <span className="sessions-muted">{`${counts.archived} 个`}</span>
              </div>
              <div className="storage-metric">
                <span className="sessions-muted">可清理缓存 / 日志</span>
                <strong>{formatBytes(cacheTotalBytes(inventory.cacheTargets))}</strong>
                <span className="sessions-muted">{`${inventory.cacheTargets.length} 个安全目标`}</span>
              </div>
            </div>
            <StatusLine inventory={inventory} />
            {inventory.warnings.map((warning, index) => (
              <p key={index} className="sessions-warning">
                {warning}
              </p>
            ))}
          </>
        )}
      </section>

      {inventory && (
        <section className="panel" data-testid="storage-sessions">
          <div className="panel-heading">
            <div>
              <h2>会话清单</h2>
              <p className="sessions-muted">归档只从列表隐藏，不释放磁盘；永久删除才会释放对应会话空间。</p>
            </div>
          </div>
          <div className="storage-filters">
            <input
              type="search"
              className="storage-search"
              placeholder="搜索标题、项目路径或 ID"
              value={filter.query}
              onChange={(event) => changeFilter({ query: event.target.value })}
            />
            <select aria-label="会话状态" value={filter.state} onChange={(event) => changeFilter({ state: event.target.value as SessionState })}>
              {STATE_FILTERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <select aria-label="更新时间" value={filter.ageDays} onChange={(event) => changeFilter({ ageDays: Number(event.target.value) })}>
              {AGE_FILTERS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
            <button type="button" className="button secondary compact" disabled={listed.length === 0} onClick={toggleListed}>
              {allListedSelected ? '取消本页' : '选择本页'}
            </button>
          </div>
          <ul className="storage-sessions" data-testid="session-list">
            {listed.map((session) => (
              <li key={session.id} data-session-id={session.id} className={selected.has(session.id) ? 'selected' : undefined}>
                <label>
                  <input
                    type="checkbox"
                    checked={selected.has(session.id)}
                    onChange={(event) => toggle(setSelected, session.id, event.target.checked)}
                  />
                  <span className="storage-session-main">
                    <strong>
                      <span className="storage-title">{session.title}</span>
                      <span className={`tag${session.archived ? '' : ' accent'}`}>{session.archived ? '已归档' : '当前'}</span>
                    </strong>
                    <span className="sessions-muted">{session.projectPath ?? '未记录项目路径'}</span>
                  </span>
                  <span className="storage-session-size">{formatBytes(session.sizeBytes)}</span>
                  <span className="storage-session-time">{sessionTime(session.updatedAt)}</span>
                  <code className="storage-session-id">{session.id.slice(0, 8)}</code>
                </label>
              </li>
            ))}
          </ul>
          <div className="storage-footer">
            <span className="sessions-muted" data-testid="session-footer">
              <span>{matchesFooter(found.length)}</span>
              <span>{`已选择 ${selected.size} 个`}</span>
            </span>
            <div className="sessions-actions">
              <button
                type="button"
                className="button secondary"
                {...workControl(busy === 'archive', { waiting: busy !== null, unavailable: sessionsLocked || byAction.archive.length === 0 })}
                onClick={() => void runSessionAction('archive')}
              >
                <Archive size={15} />
                {`归档 ${byAction.archive.length}`}
              </button>
              <button
                type="button"
                className="button secondary"
                {...workControl(busy === 'unarchive', { waiting: busy !== null, unavailable: sessionsLocked || byAction.unarchive.length === 0 })}
                onClick={() => void runSessionAction('unarchive')}
              >
                <ArchiveRestore size={15} />
                {`恢复 ${byAction.unarchive.length}`}
              </button>
              <button
                type="button"
                className="button danger"
                disabled={sessionWritesBlocked || byAction.delete.length === 0}
                onClick={() => confirm('delete')}
              >
                <Trash2 size={15} />
                {`永久删除 ${byAction.delete.length}`}
              </button>
            </div>
          </div>
        </section>
      )}

      {inventory && (
        <section className="panel" data-testid="storage-cache">
          <div className="panel-heading">
            <div>
              <h2>缓存与运行日志</h2>
              <p className="sessions-muted">只显示固定安全白名单；auth.json、config.toml、会话、附件、生成图片、插件和浏览器登录状态均已排除。</p>
            </div>
          </div>
          <ul className="storage-cache">
            {inventory.cacheTargets.map((target) => (
              <li key={target.id} data-target-id={target.id}>
                <label>
                  <input
                    type="checkbox"
                    checked={cacheSelected.has(target.id)}
                    disabled={cacheTargetIsEmpty(target) || cacheWritesBlocked}
                    onChange={(event) => toggle(setCacheSelected, target.id, event.target.checked)}
                  />
                  <HardDrive size={16} />
                  <span className="storage-session-main">
                    <strong>{target.label}</strong>
                    <span className="sessions-muted">{target.description}</span>
                  </span>
                  <span className="storage-session-size">{`${formatBytes(target.sizeBytes)} · ${target.fileCount} 个文件`}</span>
                </label>
              </li>
            ))}
          </ul>
          <div className="sessions-actions">
            <button type="button" className="button danger" disabled={cacheWritesBlocked || chosenTargets.length === 0} onClick={() => confirm('clean')}>
              <Trash2 size={15} />
              {`清理所选 ${formatBytes(chosenBytes)}`}
            </button>
          </div>
        </section>
      )}

      {confirming === 'delete' && (
        <Confirmation
          label="永久删除会话"
          title={`永久删除 ${byAction.delete.length} 个会话？`}
          detail="会调用 Codex 官方删除命令，同时删除子会话；此操作不能撤销。"
          tick="我理解这不是归档，删除后无法恢复"
          action="确认永久删除"
          ticked={ticked}
          onTick={setTicked}
          onCancel={() => setConfirming(null)}
          onConfirm={() => void runSessionAction('delete')}
        />
      )}
      {confirming === 'clean' && (
        <Confirmation
          label="清理缓存"
          title={`清理 ${chosenTargets.length} 项，共约 ${formatBytes(chosenBytes)}？`}
          detail="缓存可再生成；若包含运行日志，旧诊断记录将无法恢复。"
          tick="我确认 Codex 已退出，并同意永久清理所选数据"
          action="确认清理"
          ticked={ticked}
          onTick={setTicked}
          onCancel={() => setConfirming(null)}
          onConfirm={() => void cleanCache()}
        />
      )}
    </div>
  );
}

function StatusLine({ inventory }: { inventory: StorageInventory }) {
  const status = storageStatus(inventory);
  return (
    <div className={`storage-status ${status.tone}`} data-testid="storage-status">
      <div>
        <strong>{status.title}</strong>
        <span className="sessions-muted">{status.detail}</span>
      </div>
      <span className="sessions-muted">{`${formatDateTime(inventory.scannedAt)} 扫描`}</span>
    </div>
  );
}

function Confirmation({
  label,
  title,
  detail,
  tick,
  action,
  ticked,
  onTick,
  onCancel,
  onConfirm,
}: {
  label: string;
  title: string;
  detail: string;
  tick: string;
  action: string;
  ticked: boolean;
  onTick: (ticked: boolean) => void;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Dialog label={label} onClose={onCancel}>
      <header className="dialog-header">
        <h2>{title}</h2>
      </header>
      <div className="dialog-body">
        <p className="sessions-muted">{detail}</p>
        <label className="sessions-ack">
          <input type="checkbox" checked={ticked} onChange={(event) => onTick(event.target.checked)} />
          <span>{tick}</span>
        </label>
      </div>
      <footer className="dialog-actions">
        <button type="button" className="button secondary" onClick={onCancel}>
          取消
        </button>
        <button type="button" className="button danger" disabled={!ticked} onClick={onConfirm}>
          {action}
        </button>
      </footer>
    </Dialog>
  );
}
