// Subscription quota as the page shows it: the per-tool quota items of the popover and the overview,
// their wording and colour, countdowns, and the remaining share the connection cards show.
import type {
  ConnectionRecord,
  DashboardSnapshot,
  Provider,
  ResetCardBatch,
  SubscriptionProgress,
  SubscriptionWindow,
} from './api/types';
import { isKnownTool, TOOLS } from './tools';

export type QuotaPeriod = 'daily' | 'weekly' | 'monthly';
export type QuotaTone = 'low' | 'watch' | 'healthy';

export interface QuotaItem {
  source: Provider;
  providerName: string;
  connectionName: string;
  subscriptionId: number;
  groupId: number;
  groupName: string;
  period: QuotaPeriod;
  periodLabel: string;
  remaining: number;
  used: number;
  usageStarted: boolean;
  /** False for a subscription the service reports no window for yet. */
  hasWindow: boolean;
  resetInSeconds: number | null;
  resetCardCount: number;
  resetCardBatches: ResetCardBatch[];
}

export const PERIOD_LABELS: Record<QuotaPeriod, string> = { daily: '日额度', weekly: '周额度', monthly: '月额度' };
export const NO_PERIOD_LABEL = '额度周期';
const PERIODS: readonly QuotaPeriod[] = ['daily', 'weekly', 'monthly'];

export const TONE_TEXT: Record<QuotaTone, { title: string; detail: string }> = {
  low: { title: '余量偏低', detail: '接近当前周期用量上限' },
  watch: { title: '留意消耗', detail: '建议关注本周期剩余额度' },
  healthy: { title: '额度充足', detail: '当前额度可以继续使用' },
};

export function quotaTone(remaining: number): QuotaTone {
  if (remaining <= 20) return 'low';
  if (remaining <= 40) return 'watch';
  return 'healthy';
}

const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

/** The first window the subscription has, daily before weekly before monthly. */
export function primaryWindow(
  subscription: SubscriptionProgress,
): { period: QuotaPeriod; window: SubscriptionWindow } | null {
  for (const period of PERIODS) {
    const window = subscription[period];
    if (window) return { period, window };
  }
  return null;
}

const TRAY_PLATFORM_TOOL: Record<string, Provider> = {
  openai: 'codex',
  anthropic: 'claude',
  antigravity: 'claude',
  gemini: 'gemini',
};

/** The tool a subscription counts under in the popover and the overview: its group's platform first. */
export function trayToolOf(snapshot: DashboardSnapshot, subscription: SubscriptionProgress): Provider | null {
  const group = snapshot.groups.find((g) => g.id === subscription.groupId);
  const byPlatform = group ? TRAY_PLATFORM_TOOL[group.platform] : undefined;
  if (byPlatform) return byPlatform;
  const connection = snapshot.connections.find((c) => c.groupId === subscription.groupId && isKnownTool(c.provider));
  return connection && isKnownTool(connection.provider) ? connection.provider : null;
}

const VIEW_PLATFORM_TOOL: Record<string, Provider> = { openai: 'codex', anthropic: 'claude', gemini: 'gemini' };

/** The tool a subscription counts under in the subscriptions view: its managed connection first. */
export function subscriptionViewToolOf(snapshot: DashboardSnapshot, subscription: SubscriptionProgress): Provider {
  // A connection of a tool this version does not know (a newer version's row) counts under none.
  const managed = snapshot.connections.filter(
    (c) => c.kind === 'zelk' && c.groupId === subscription.groupId && isKnownTool(c.provider),
  );
  const connection = managed.find((c) => c.state === 'active') ?? managed[0];
  if (connection && isKnownTool(connection.provider)) return connection.provider;
  const group = snapshot.groups.find((g) => g.id === subscription.groupId);
  return (group && VIEW_PLATFORM_TOOL[group.platform]) || 'claude';
}

function batchesOf(subscription: SubscriptionProgress): ResetCardBatch[] {
  return subscription.resetCardBatches ?? [];
}

export function deriveTrayQuotaItems(snapshot: DashboardSnapshot): QuotaItem[] {
  const items: QuotaItem[] = [];
  for (const tool of TOOLS) {
    const subscriptions = snapshot.subscriptions.filter((s) => trayToolOf(snapshot, s) === tool.id);
    if (subscriptions.length === 0) continue;
    const groupIds = new Set(subscriptions.map((s) => s.groupId));
    const isManaged = (c: ConnectionRecord) => c.kind === 'zelk' && c.provider === tool.id;
    const active = snapshot.connections.find(
      (c) => isManaged(c) && c.state === 'active' && c.groupId !== null && groupIds.has(c.groupId),
    );
    const chosen = (active && subscriptions.find((s) => s.groupId === active.groupId)) ?? subscriptions[0];
    const naming = active ?? snapshot.connections.find((c) => isManaged(c) && c.groupId === chosen.groupId);
    const primary = primaryWindow(chosen);
    const used = primary ? clampPercent(Math.round(primary.window.percentage)) : 0;
    items.push({
      source: tool.id,
      providerName: tool.name,
      connectionName: naming?.name ?? chosen.groupName,
      subscriptionId: chosen.subscriptionId,
      groupId: chosen.groupId,
      groupName: chosen.groupName,
      period: primary?.period ?? 'daily',
      periodLabel: primary ? PERIOD_LABELS[primary.period] : NO_PERIOD_LABEL,
      remaining: 100 - used,
      used,
      usageStarted: primary !== null && (primary.window.used > 0 || primary.window.percentage > 0),
      hasWindow: primary !== null,
      resetInSeconds: primary?.window.resetInSeconds ?? null,
      resetCardCount: chosen.resetCardCount,
      resetCardBatches: batchesOf(chosen),
    });
  }
  return items;
}

/** The item for the configured source, else the first, else none. */
export function shownQuotaItem(items: readonly QuotaItem[], source: string | null): QuotaItem | null {
  return items.find((item) => item.source === source) ?? items[0] ?? null;
}

/**
 * The time left until a window resets. `usageStarted` is null when there is no window at all: only a
 * window that reports no use yet waits for the first use; anything else waits for the service.
 */
export function formatCountdown(seconds: number | null | undefined, usageStarted: boolean | null): string {
  if (seconds === null || seconds === undefined || !(seconds > 0)) {
    return usageStarted === false ? '首次使用后计时' : '等待服务端刷新';
  }
  if (seconds < 3600) return `${Math.ceil(seconds / 60)} 分钟`;
  if (seconds < 86400) {
    const hours = Math.floor(seconds / 3600);
    const minutes = Math.floor((seconds % 3600) / 60);
    return minutes === 0 ? `${hours} 小时` : `${hours} 小时 ${minutes} 分`;
  }
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  return hours === 0 ? `${days} 天` : `${days} 天 ${hours} 小时`;
}

export function itemCountdown(item: QuotaItem): string {
  return formatCountdown(item.resetInSeconds, item.hasWindow ? item.usageStarted : null);
}

/** The remaining share of the subscription bound to a connection's group, or null without one. */
export function connectionRemaining(snapshot: DashboardSnapshot, connection: ConnectionRecord): number | null {
  const subscription = snapshot.subscriptions.find((s) => s.groupId === connection.groupId);
  const primary = subscription ? primaryWindow(subscription) : null;
  if (!primary) return null;
  return clampPercent(Math.round(100 - primary.window.percentage));
}

/** The batch with cards left that expires first. */
export function firstExpiringBatch(batches: readonly ResetCardBatch[]): ResetCardBatch | null {
  let first: ResetCardBatch | null = null;
  for (const batch of batches) {
    if (batch.remaining <= 0) continue;
    if (!first || Date.parse(batch.expiresAt) < Date.parse(first.expiresAt)) first = batch;
  }
  return first;
}

/** A tool's short name in the popover. */
export function shortToolName(tool: Provider): string {
  return tool === 'claude' ? 'Claude' : (TOOLS.find((t) => t.id === tool)?.name ?? tool);
}
