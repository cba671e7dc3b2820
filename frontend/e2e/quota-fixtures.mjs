// Snapshots with subscriptions for the quota screens: groups per platform, windows, reset cards.
import { connection, snapshot } from './fake-bridge.mjs';

export const groups = [
  { id: 1, name: 'codex-pro', description: null, platform: 'openai', subscriptionType: 'subscription', status: 'active' },
  { id: 2, name: 'claude-max', description: null, platform: 'anthropic', subscriptionType: 'subscription', status: 'active' },
  { id: 3, name: 'gemini-plus', description: null, platform: 'gemini', subscriptionType: 'subscription', status: 'active' },
];

export function subscription(subscriptionId, groupId, extra = {}) {
  return {
    subscriptionId, groupId, groupName: groups.find((g) => g.id === groupId)?.name ?? `Group ${groupId}`,
    daily: null, weekly: null, monthly: null, expiresAt: '2027-02-01T00:00:00Z', daysRemaining: 30,
    resetCardCount: 0, resetCardBatches: [], ...extra,
  };
}

export const window = (percentage, used, limit, resetInSeconds) => ({ used, limit, percentage, resetInSeconds });

export function quotaSnapshot(overrides = {}) {
  return snapshot({
    groups,
    connections: [
      { ...connection('c1', 'codex', 'active', 'Codex 主力'), groupId: 1, groupName: 'codex-pro', lastActivatedAt: '2026-12-14T08:00:00Z' },
      { ...connection('c2', 'claude', 'active', 'Claude 工作'), groupId: 2, groupName: 'claude-max', groupPlatform: 'anthropic' },
      { ...connection('c3', 'gemini', 'ready', 'Gemini 备用'), groupId: 3, groupName: 'gemini-plus', groupPlatform: 'gemini' },
    ],
    subscriptions: [
      subscription(11, 1, {
        daily: window(12.5, 2.5, 20, 5400), weekly: window(40, 40, 100, 300000), monthly: window(25, 75, 300, 1500000),
        resetCardCount: 3, resetCardBatches: [{ remaining: 2, expiresAt: '2027-03-01T08:00:00Z' }, { remaining: 1, expiresAt: '2027-01-15T08:00:00Z' }],
      }),
      subscription(12, 2, { weekly: window(85, 170, 200, 90000), daysRemaining: null }),
      subscription(13, 3),
    ],
    ...overrides,
  });
}
