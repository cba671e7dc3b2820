import { describe, expect, it } from 'vitest';
import type { ConnectionRecord, DashboardSnapshot, GroupSummary, SubscriptionProgress, SubscriptionWindow } from './api/types';
import {
  connectionRemaining,
  deriveTrayQuotaItems,
  firstExpiringBatch,
  formatCountdown,
  itemCountdown,
  quotaTone,
  shownQuotaItem,
  subscriptionViewToolOf,
} from './quota';

const win = (percentage: number, extra: Partial<SubscriptionWindow> = {}): SubscriptionWindow => ({
  used: percentage, limit: 10, percentage, resetInSeconds: 600, ...extra,
});
const group = (id: number, platform: string): GroupSummary => ({
  id, name: `g${id}`, description: null, platform, subscriptionType: 'subscription', status: 'active',
});
const sub = (subscriptionId: number, groupId: number, windows: Partial<SubscriptionProgress> = {}): SubscriptionProgress => ({
  subscriptionId, groupId, groupName: `group-${groupId}`, daily: null, weekly: null, monthly: null,
  expiresAt: null, daysRemaining: null, resetCardCount: 0, resetCardBatches: [], ...windows,
});
const conn = (id: string, provider: ConnectionRecord['provider'], groupId: number, state = 'ready', kind = 'zelk'): ConnectionRecord => ({
  id, name: `conn-${id}`, provider, kind, groupId, groupName: `group-${groupId}`, groupPlatform: null,
  apiEndpoint: '', model: null, reasoningEffort: null, state, officialAccountDetected: null,
  createdAt: '', lastActivatedAt: null, remoteKeyOwnership: 'server',
});
const snap = (parts: Partial<DashboardSnapshot>): DashboardSnapshot => ({
  account: { id: 1, username: 'u', email: '', balance: 0, frozenBalance: 0, planLabel: '' },
  groups: [], connections: [], serverConnections: [], subscriptions: [], backups: [], providerStatuses: [],
  dataIssues: [], connectionReconciliations: [], unreadAnnouncementCount: 0, serverUrl: '', ...parts,
});

describe('formatCountdown', () => {
  it.each([
    [59, true, '1 分钟'],
    [60, true, '1 分钟'],
    [61, true, '2 分钟'],
    [3599, true, '60 分钟'],
    [3600, true, '1 小时'],
    [3660, true, '1 小时 1 分'],
    [86399, true, '23 小时 59 分'],
    [86400, true, '1 天'],
    [90000, true, '1 天 1 小时'],
    [0, true, '等待服务端刷新'],
    [-5, false, '首次使用后计时'],
    [null, false, '首次使用后计时'],
    [null, null, '等待服务端刷新'],
    [null, true, '等待服务端刷新'],
  ])('%s seconds (started %s) reads %s', (seconds, started, text) => {
    expect(formatCountdown(seconds, started)).toBe(text);
  });
});

describe('quotaTone', () => {
  it.each([
    [0, 'low'], [20, 'low'], [21, 'watch'], [40, 'watch'], [41, 'healthy'], [100, 'healthy'],
  ] as const)('%s%% remaining is %s', (remaining, tone) => {
    expect(quotaTone(remaining)).toBe(tone);
  });
});

describe('deriveTrayQuotaItems', () => {
  it.each([
    ['rounds the percentage before subtracting', { daily: win(12.5) }, 87, 13, '日额度'],
    ['clamps above 100 used', { weekly: win(130) }, 0, 100, '周额度'],
    ['clamps below 0 used', { monthly: win(-4) }, 100, 0, '月额度'],
    ['prefers daily over weekly', { daily: win(30), weekly: win(80) }, 70, 30, '日额度'],
    ['keeps a subscription without windows', {}, 100, 0, '额度周期'],
  ])('%s', (_, windows, remaining, used, label) => {
    const [item] = deriveTrayQuotaItems(snap({ groups: [group(1, 'openai')], subscriptions: [sub(5, 1, windows)] }));
    expect(item).toMatchObject({ source: 'codex', remaining, used, periodLabel: label });
  });

  it('a window-less item waits for the service, an untouched window for the first use', () => {
    const items = deriveTrayQuotaItems(
      snap({
        groups: [group(1, 'openai'), group(2, 'anthropic')],
        subscriptions: [sub(5, 1), sub(6, 2, { daily: win(0, { used: 0, resetInSeconds: null }) })],
      }),
    );
    expect(items.map(itemCountdown)).toEqual(['等待服务端刷新', '首次使用后计时']);
  });

  it('maps platforms, falls back to the connection, orders by tool and keeps one item per tool', () => {
    const snapshot = snap({
      groups: [group(1, 'gemini'), group(2, 'antigravity'), group(3, 'openai'), group(4, 'other')],
      connections: [conn('a', 'gemini', 2, 'active'), conn('b', 'codex', 4)],
      subscriptions: [sub(1, 1), sub(2, 2), sub(3, 3), sub(4, 4), sub(5, 9)],
    });
    expect(deriveTrayQuotaItems(snapshot).map((i) => [i.source, i.subscriptionId])).toEqual([
      ['codex', 3],
      ['claude', 2],
      ['gemini', 1],
    ]);
  });

  it('never counts a subscription under a tool text this version does not know', () => {
    const snapshot = snap({
      groups: [group(1, 'other'), group(2, 'other')],
      connections: [conn('a', 'future_tool', 1, 'active'), conn('b', 'future_tool', 2), conn('c', 'claude', 2)],
      subscriptions: [sub(1, 1), sub(2, 2)],
    });
    expect(deriveTrayQuotaItems(snapshot).map((i) => [i.source, i.subscriptionId])).toEqual([['claude', 2]]);
  });

  it('chooses the subscription of the active managed connection and names the item after it', () => {
    const snapshot = snap({
      groups: [group(1, 'openai'), group(2, 'openai')],
      connections: [conn('x', 'codex', 1), conn('y', 'codex', 2, 'active')],
      subscriptions: [sub(11, 1), sub(12, 2)],
    });
    expect(deriveTrayQuotaItems(snapshot)[0]).toMatchObject({ subscriptionId: 12, connectionName: 'conn-y' });
    const inactive = snap({ ...snapshot, connections: [conn('y', 'codex', 2)] });
    expect(deriveTrayQuotaItems(inactive)[0]).toMatchObject({ subscriptionId: 11, connectionName: 'group-1' });
  });
});

describe('subscriptionViewToolOf', () => {
  it.each([
    ['the managed connection wins over an antigravity group', 'antigravity', [conn('a', 'gemini', 1)], 'gemini'],
    ['the active one among several', 'openai', [conn('a', 'gemini', 1), conn('b', 'codex', 1, 'active')], 'codex'],
    ['an official connection does not count', 'openai', [conn('a', 'gemini', 1, 'active', 'official')], 'codex'],
    ['antigravity alone is Claude Code', 'antigravity', [], 'claude'],
    ['gemini platform', 'gemini', [], 'gemini'],
    ['unknown platform is Claude Code', 'other', [], 'claude'],
    ['a connection of a tool a newer version wrote counts under none', 'gemini', [conn('a', 'future_tool', 1, 'active')], 'gemini'],
  ] as const)('%s', (_, platform, connections, tool) => {
    const snapshot = snap({ groups: [group(1, platform)], connections: [...connections] });
    expect(subscriptionViewToolOf(snapshot, sub(1, 1))).toBe(tool);
  });
});

describe('shownQuotaItem', () => {
  const items = deriveTrayQuotaItems(
    snap({ groups: [group(1, 'openai'), group(2, 'gemini')], subscriptions: [sub(1, 1), sub(2, 2)] }),
  );
  it.each([
    ['gemini', 'gemini'],
    ['claude', 'codex'],
    [null, 'codex'],
  ])('configured %s shows %s', (source, shown) => {
    expect(shownQuotaItem(items, source)?.source).toBe(shown);
  });
  it('shows nothing without items', () => {
    expect(shownQuotaItem([], 'codex')).toBeNull();
  });
});

describe('connectionRemaining', () => {
  it.each([
    [{ daily: win(12.4) }, 88],
    [{ weekly: win(150) }, 0],
    [{ monthly: win(-20) }, 100],
    [{}, null],
  ])('%j leaves %s', (windows, remaining) => {
    const snapshot = snap({ subscriptions: [sub(1, 1, windows)] });
    expect(connectionRemaining(snapshot, conn('a', 'codex', 1))).toBe(remaining);
  });
  it('is unknown without a subscription for the group', () => {
    expect(connectionRemaining(snap({ subscriptions: [sub(1, 2, { daily: win(1) })] }), conn('a', 'codex', 1))).toBeNull();
  });
});

describe('firstExpiringBatch', () => {
  it('skips spent batches and takes the earliest expiry', () => {
    expect(
      firstExpiringBatch([
        { remaining: 2, expiresAt: '2027-03-01T00:00:00Z' },
        { remaining: 0, expiresAt: '2026-01-01T00:00:00Z' },
        { remaining: 1, expiresAt: '2027-01-01T00:00:00Z' },
      ]),
    ).toEqual({ remaining: 1, expiresAt: '2027-01-01T00:00:00Z' });
    expect(firstExpiringBatch([{ remaining: 0, expiresAt: '2027-01-01T00:00:00Z' }])).toBeNull();
  });
});
