import { describe, expect, it } from 'vitest';
import type { CacheTarget, StorageInventory, StoredSession } from '../../shared/api/types';
import {
  cacheCleanupNotice,
  cacheTargetIsEmpty,
  cacheTotalBytes,
  filterSessions,
  indexSessions,
  matchesFooter,
  selectionByAction,
  sessionActionNotice,
  storageStatus,
  type SessionFilter,
} from './storageTypes';

const NOW = Date.parse('2026-06-01T00:00:00Z');
const DAY = 86_400_000;

const session = (id: string, daysAgo: number, extra: Partial<StoredSession> = {}): StoredSession => ({
  id, title: `会话 ${id}`, projectPath: null, updatedAt: new Date(NOW - daysAgo * DAY).toISOString(), sizeBytes: 1, archived: false, ...extra,
});

const SESSIONS = [
  session('aaaa1111-0000-4000-8000-000000000001', 5, { title: 'Fix Login Page', projectPath: '/home/ada/web' }),
  session('bbbb2222-0000-4000-8000-000000000002', 89, { projectPath: '/srv/Billing' }),
  session('cccc3333-0000-4000-8000-000000000003', 91, { archived: true, title: '旧脚本' }),
  session('dddd4444-0000-4000-8000-000000000004', 400, { title: 'parser' }),
  session('eeee5555-0000-4000-8000-000000000005', 0, { updatedAt: 'not a time' }),
];

describe('filterSessions', () => {
  const indexed = indexSessions(SESSIONS);
  const ids = (filter: Partial<SessionFilter>) =>
    filterSessions(indexed, { query: '', state: 'all', ageDays: 0, ...filter }, NOW).map((s) => s.id.slice(0, 4));
  it.each<[string, Partial<SessionFilter>, string[]]>([
    ['all time keeps everything in order', {}, ['aaaa', 'bbbb', 'cccc', 'dddd', 'eeee']],
    ['90 days keeps only sessions updated before then', { ageDays: 90 }, ['cccc', 'dddd']],
    ['a year', { ageDays: 365 }, ['dddd']],
    ['title, ignoring case', { query: 'LOGIN' }, ['aaaa']],
    ['project path, ignoring case', { query: 'billing' }, ['bbbb']],
    ['id', { query: 'DDDD4444' }, ['dddd']],
    ['surrounding spaces are ignored', { query: '  parser ' }, ['dddd']],
    ['archived only', { state: 'archived' }, ['cccc']],
    ['current only, with age', { state: 'active', ageDays: 30 }, ['bbbb', 'dddd']],
    ['nothing matches', { query: 'zzz' }, []],
  ])('%s', (_, filter, expected) => expect(ids(filter)).toEqual(expected));

});

describe('footer and selection', () => {
  it.each([
    [0, '找到 0 个'],
    [100, '找到 100 个'],
    [150, '找到 150 个，当前显示前 100 个'],
  ])('%i found reads %s', (found, text) => expect(matchesFooter(found)).toBe(text));

  it('splits the selection by what each action applies to', () => {
    const picked = new Set([SESSIONS[0].id, SESSIONS[2].id, 'gone-from-the-scan']);
    expect(selectionByAction(SESSIONS, picked)).toEqual({
      archive: [SESSIONS[0].id],
      unarchive: [SESSIONS[2].id],
      delete: [SESSIONS[0].id, SESSIONS[2].id],
    });
  });
});

describe('cache sizes', () => {
  const target = (sizeBytes: number, fileCount: number): CacheTarget => ({ id: 'x', label: '', description: '', kind: 'cache', sizeBytes, fileCount });
  it('sums the targets', () => expect(cacheTotalBytes([target(1024, 1), target(0, 0), target(2048, 3)])).toBe(3072));
  it.each([
    [0, 0, true],
    [0, 1, false],
    [10, 1, false],
  ])('%i bytes in %i files: empty %s', (bytes, files, empty) => expect(cacheTargetIsEmpty(target(bytes, files))).toBe(empty));
});

describe('notices', () => {
  const failures = [{ id: 'a', message: '会话不存在或已经归档，请重新扫描' }, { id: 'b', message: '其他' }];
  it.each([
    ['archive', [], false, 'success', '归档完成', '已处理 2 个会话'],
    ['unarchive', [], true, 'success', '恢复归档完成', '已处理 2 个会话；结果清单刷新失败，请手动重新扫描'],
    ['delete', failures, false, 'error', '永久删除完成', '成功 2 个，失败 2 个：会话不存在或已经归档，请重新扫描'],
    ['delete', failures, true, 'error', '永久删除完成', '成功 2 个，失败 2 个：会话不存在或已经归档，请重新扫描；结果清单刷新失败，请手动重新扫描'],
  ] as const)('%s with %o failures, rescan failed %s', (action, failed, rescanFailed, tone, title, message) => {
    const result = { action, succeededSessionIds: ['x', 'y'], failures: [...failed] };
    expect(sessionActionNotice(action, result, rescanFailed)).toEqual({ tone, title, message });
  });

  it.each([
    [[], false, 'success', '缓存清理完成', '释放 1.50 MB；登录信息与配置未改动'],
    [[], true, 'success', '缓存清理完成', '释放 1.50 MB；登录信息与配置未改动；结果清单刷新失败，请手动重新扫描'],
    [[{ id: 'runtime-logs', message: '/c/logs_2.sqlite: 权限不足' }], false, 'error', '缓存清理部分完成', '已清理 1 项，失败 1 项：/c/logs_2.sqlite: 权限不足'],
  ] as const)('cleaning with %o failures, rescan failed %s', (failed, rescanFailed, tone, title, message) => {
    const result = { cleanedTargetIds: ['app-cache'], reclaimedBytes: 1_572_864, failures: [...failed] };
    expect(cacheCleanupNotice(result, rescanFailed)).toEqual({ tone, title, message });
  });
});

describe('storageStatus', () => {
  const inventory = (extra: Partial<StorageInventory>): StorageInventory => ({
    scannedAt: '', codexRunning: false, cliAvailable: true, cliVersion: null, activeBytes: 0, archivedBytes: 0,
    sessions: [], cacheTargets: [], warnings: [], ...extra,
  });
  it.each([
    [{ codexRunning: true }, 'Codex 正在运行：目前仅允许查看', '完全退出 Codex App 和 Codex CLI 后，才能归档、恢复、删除或清理。'],
    [{ cliVersion: 'codex-cli 0.50.0' }, '写操作条件已满足', '会话操作将调用官方 CLI · codex-cli 0.50.0'],
    [{}, '写操作条件已满足', '会话操作将调用官方 CLI'],
    [{ cliAvailable: false }, 'Codex 已退出；会话操作仍缺少 CLI', '未找到 Codex CLI；缓存仍可清理，会话操作暂不可用。'],
    [
      { cliAvailable: false, warnings: ['无法读取会话文件信息：x', 'Codex CLI（/usr/bin/codex）在 15 秒内没有回应版本查询，已停止等待'] },
      'Codex 已退出；Codex CLI 没有及时回应',
      'Codex CLI（/usr/bin/codex）在 15 秒内没有回应版本查询，已停止等待；缓存仍可清理，会话操作暂不可用。',
    ],
  ])('%o', (extra, title, detail) => {
    expect(storageStatus(inventory(extra))).toMatchObject({ title, detail });
  });
});
