// The Codex storage inventory as the conversation manager reads it, and the rules it derives from one:
// which sessions a filter keeps, what a selection amounts to, and the notices after an action.
import type {
  CacheCleanupResult,
  CacheTarget,
  CodexSessionAction,
  SessionActionResult,
  StorageInventory,
  StoredSession,
} from '../../shared/api/types';
import { formatBytes } from '../../shared/format';

export type SessionState = 'all' | 'active' | 'archived';

export interface SessionFilter {
  query: string;
  state: SessionState;
  /** Keep sessions last updated more than this many days ago; 0 keeps all. */
  ageDays: number;
}

export const AGE_FILTERS: [number, string][] = [
  [0, '全部时间'],
  [30, '30 天以前'],
  [90, '90 天以前'],
  [180, '半年以前'],
  [365, '一年以前'],
];

export const STATE_FILTERS: [SessionState, string][] = [
  ['all', '全部状态'],
  ['active', '当前会话'],
  ['archived', '已归档'],
];

export const DEFAULT_FILTER: SessionFilter = { query: '', state: 'all', ageDays: 90 };

export const LISTED_LIMIT = 100;

const DAY_MS = 86_400_000;

/** A session with what filtering needs worked out once per scan, so a keystroke only compares. */
export interface IndexedSession {
  session: StoredSession;
  haystack: string;
  updatedMs: number;
}

export function indexSessions(sessions: StoredSession[]): IndexedSession[] {
  return sessions.map((session) => ({
    session,
    haystack: `${session.title}\n${session.projectPath ?? ''}\n${session.id}`.toLowerCase(),
    updatedMs: Date.parse(session.updatedAt),
  }));
}

/** The sessions a filter keeps, in the inventory's order. */
export function filterSessions(indexed: IndexedSession[], filter: SessionFilter, now: number): StoredSession[] {
  const needle = filter.query.trim().toLowerCase();
  const before = filter.ageDays > 0 ? now - filter.ageDays * DAY_MS : null;
  const kept: StoredSession[] = [];
  for (const item of indexed) {
    if (filter.state === 'active' && item.session.archived) continue;
    if (filter.state === 'archived' && !item.session.archived) continue;
    // A time that cannot be read is not known to be old, so an age filter leaves it out.
    if (before !== null && !(item.updatedMs < before)) continue;
    if (needle !== '' && !item.haystack.includes(needle)) continue;
    kept.push(item.session);
  }
  return kept;
}

/** A session's update time with its year, since the sessions worth managing are often older than one. */
export function sessionTime(time: string): string {
  return new Date(time).toLocaleString('zh-CN', { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false });
}

export function matchesFooter(found: number): string {
  return found > LISTED_LIMIT ? `找到 ${found} 个，当前显示前 ${LISTED_LIMIT} 个` : `找到 ${found} 个`;
}

/** The selected sessions each action applies to, in the inventory's order. */
export function selectionByAction(sessions: StoredSession[], selected: ReadonlySet<string>) {
  const picked = sessions.filter((session) => selected.has(session.id));
  return {
    archive: picked.filter((session) => !session.archived).map((session) => session.id),
    unarchive: picked.filter((session) => session.archived).map((session) => session.id),
    delete: picked.map((session) => session.id),
  } satisfies Record<CodexSessionAction, string[]>;
}

export function cacheTotalBytes(targets: CacheTarget[]): number {
  return targets.reduce((sum, target) => sum + target.sizeBytes, 0);
}

export function cacheTargetIsEmpty(target: CacheTarget): boolean {
  return target.sizeBytes === 0 && target.fileCount === 0;
}

const ACTION_WORDS: Record<CodexSessionAction, string> = { archive: '归档', unarchive: '恢复归档', delete: '永久删除' };

const RESCAN_FAILED = '；结果清单刷新失败，请手动重新扫描';

export interface NoticeText {
  tone: 'success' | 'error';
  title: string;
  message: string;
}

export function sessionActionNotice(action: CodexSessionAction, result: SessionActionResult, rescanFailed: boolean): NoticeText {
  const failed = result.failures.length > 0;
  const message = failed
    ? `成功 ${result.succeededSessionIds.length} 个，失败 ${result.failures.length} 个：${result.failures[0].message}`
    : `已处理 ${result.succeededSessionIds.length} 个会话`;
  return {
    tone: failed ? 'error' : 'success',
    title: `${ACTION_WORDS[action]}完成`,
    message: rescanFailed ? message + RESCAN_FAILED : message,
  };
}

export function cacheCleanupNotice(result: CacheCleanupResult, rescanFailed: boolean): NoticeText {
  const failed = result.failures.length > 0;
  const message = failed
    ? `已清理 ${result.cleanedTargetIds.length} 项，失败 ${result.failures.length} 项：${result.failures[0].message}`
    : `释放 ${formatBytes(result.reclaimedBytes)}；登录信息与配置未改动`;
  return {
    tone: failed ? 'error' : 'success',
    title: failed ? '缓存清理部分完成' : '缓存清理完成',
    message: rescanFailed ? message + RESCAN_FAILED : message,
  };
}

/** The status line of a scan: what the manager may do now, and why not. */
export function storageStatus(inventory: StorageInventory): { tone: 'warning' | 'ok'; title: string; detail: string } {
  if (inventory.codexRunning) {
    return { tone: 'warning', title: 'Codex 正在运行：目前仅允许查看', detail: '完全退出 Codex App 和 Codex CLI 后，才能归档、恢复、删除或清理。' };
  }
  if (inventory.cliAvailable) {
    return { tone: 'ok', title: '写操作条件已满足', detail: inventory.cliVersion ? `会话操作将调用官方 CLI · ${inventory.cliVersion}` : '会话操作将调用官方 CLI' };
  }
  // A program that was found but did not answer in time is not missing: the scan's warning says which.
  const unanswered = inventory.warnings.find((warning) => warning.startsWith('Codex CLI（') && warning.includes('没有回应'));
  if (unanswered) {
    return { tone: 'warning', title: 'Codex 已退出；Codex CLI 没有及时回应', detail: `${unanswered}；缓存仍可清理，会话操作暂不可用。` };
  }
  return { tone: 'warning', title: 'Codex 已退出；会话操作仍缺少 CLI', detail: '未找到 Codex CLI；缓存仍可清理，会话操作暂不可用。' };
}
