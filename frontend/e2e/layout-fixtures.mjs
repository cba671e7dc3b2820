// Answers with long names everywhere (a 200-character user name, three plans in the profile line, long
// connection, group, plan and announcement names) for the layout tests and pictures.
import { account, promotion } from './fake-bridge.mjs';
import { checkoutInfo, plan } from './payment-fixtures.mjs';
import { richSnapshot } from './connection-fixtures.mjs';
import { HISTORY_BACKUP } from './sessions-fixtures.mjs';
import { groups as quotaGroups, subscription, window as quotaWindow } from './quota-fixtures.mjs';
import { usagePage, usageRecord, usageResponses, USAGE_STATS } from './usage-fixtures.mjs';

const LONG = 'n'.repeat(64);
export const LONG_USER = 'u'.repeat(200);
export const THREE_PLANS = 'Codex Pro 订阅 · Claude Max · OpenAI Pro';
const longGroup = (id, platform) => ({ id, name: `${platform}-${'g'.repeat(56)}`, description: null, platform, subscriptionType: 'subscription', status: 'active' });

function longSnapshot() {
  const base = richSnapshot();
  const groups = [longGroup(1, 'openai'), longGroup(3, 'anthropic'), longGroup(5, 'gemini'), ...quotaGroups.slice(1).map((g) => ({ ...g, id: g.id + 20 }))];
  const named = (c) => {
    const group = groups.find((g) => g.id === c.groupId);
    return { ...c, name: c.kind === 'official' ? c.name : `${c.name}${LONG}`, groupName: group ? group.name : c.groupName };
  };
  return {
    ...base,
    account: { ...account, username: LONG_USER, planLabel: THREE_PLANS },
    groups,
    connections: base.connections.map(named),
    serverConnections: base.serverConnections.map((c) => ({ ...c, name: `${c.name}${LONG}`, groupId: 3, groupName: groups[1].name })),
    subscriptions: [
      subscription(11, 1, { groupName: groups[0].name, daily: quotaWindow(12.5, 2.5, 20, 5400), weekly: quotaWindow(40, 40, 100, 300000), monthly: quotaWindow(25, 75, 300, 1500000), resetCardCount: 2, resetCardBatches: [{ remaining: 2, expiresAt: '2027-03-01T08:00:00Z' }] }),
      subscription(12, 3, { groupName: groups[1].name, weekly: quotaWindow(85, 170, 200, 90000), daysRemaining: null }),
      subscription(13, 5, { groupName: groups[2].name }),
    ],
    backups: base.backups.map((b) => ({ ...b, connectionName: `${b.connectionName}${LONG}` })),
    connectionReconciliations: [],
  };
}

const longAnnouncement = (id, readAt) => ({
  id, title: `公告${'长'.repeat(80)}${id}`, content: 'x'.repeat(400), notifyMode: 'banner', startsAt: null, endsAt: null, readAt,
  createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z',
});

export function responses() {
  const snapshot = longSnapshot();
  return usageResponses({
    get_dashboard_snapshot: { ok: snapshot },
    query_usage_records: { ok: usagePage([
      usageRecord(1, { model: `gpt-5-codex-${'m'.repeat(40)}`, durationMs: 2400, inputTokens: 1_234_567, outputTokens: 98_765, cacheReadTokens: 4_321_000, actualCost: 12.3456, totalCost: 13.5, apiKey: { id: 9, name: `key-${LONG}` }, group: { id: 1, name: snapshot.groups[0].name, platform: 'openai' } }),
      usageRecord(2, { durationMs: 512 }),
      usageRecord(3, { createdAt: '2026-12-28T23:59:00Z', inputTokens: 12_345_678, outputTokens: 9_876_543, cacheReadTokens: 0, actualCost: 1234.5678, totalCost: 2345.6789, durationMs: 12_345 }),
    ]) },
    query_usage_stats: { ok: USAGE_STATS },
    list_announcements: [{ ok: [] }, { ok: [longAnnouncement(1, null), longAnnouncement(2, '2026-03-02T08:00:00Z')] }],
    get_payment_checkout_info: { ok: checkoutInfo({ plans: [plan(1, { name: `Pro ${'p'.repeat(60)}`, groupName: snapshot.groups[0].name }), plan(2)] }) },
    list_desktop_promotions: { ok: [promotion('long-one', ['discover', 'overview'], { title: 't'.repeat(80) })] },
    list_codex_history_backups: { ok: [HISTORY_BACKUP] },
    get_launch_on_startup: { ok: false },
    get_config_directories: { ok: [{ provider: 'codex', path: `/home/${'d'.repeat(150)}/.codex`, source: 'custom' }] },
  });
}

