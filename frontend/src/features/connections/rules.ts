// What the connections view and its dialogs decide from the snapshot: which groups suit a tool,
// what a search keeps, which tools need attention, what a card may do, and the model defaults.
import type {
  ConnectionModelOption,
  ConnectionRecord,
  DashboardSnapshot,
  GroupSummary,
  ProviderRuntimeStatus,
  Provider,
  StoredProvider,
} from '../../shared/api/types';
import { isKnownTool, toolInfo } from '../../shared/tools';

const PLATFORMS: Record<Provider, readonly string[]> = {
  codex: ['openai'],
  claude: ['anthropic', 'antigravity'],
  gemini: ['gemini', 'antigravity'],
};

/**
 * The active groups a connection of this tool may use, in snapshot order. A stored connection may name
 * a tool this version does not know (written by a newer version): no group suits it.
 */
export function allowedGroups(groups: readonly GroupSummary[], tool: StoredProvider): GroupSummary[] {
  if (!isKnownTool(tool)) return [];
  const platforms = PLATFORMS[tool];
  return groups.filter((group) => group.status === 'active' && platforms.includes(group.platform));
}

export function groupLabel(group: GroupSummary): string {
  return `${group.name} · ${group.subscriptionType === 'subscription' ? '订阅额度' : '余额计费'}`;
}

/** Name and group name joined by a space contain the query, ignoring case. */
export function matchesSearch(item: { name: string; groupName: string }, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === '') return true;
  return `${item.name} ${item.groupName}`.toLowerCase().includes(needle);
}

export interface AttentionNotice {
  tool: Provider;
  title: string;
  detail: string;
  footer: string;
}

/** One notice for a tool whose own configuration needs the user before switching is trustworthy. */
export function attentionNotice(status: ProviderRuntimeStatus): AttentionNotice | null {
  if (status.mode === 'external') return null;
  const name = toolInfo(status.provider).name;
  if (status.mode === 'invalid') {
    return {
      tool: status.provider,
      title: `${name} · 配置格式异常`,
      detail: status.detail,
      footer: `${status.configPath} · 请先修复格式或从备份恢复`,
    };
  }
  if (status.profileOverrideWarnings.length > 0) {
    return {
      tool: status.provider,
      title: `${name} · Profile 覆盖冲突`,
      detail: status.profileOverrideWarnings.join('；'),
      footer: `${status.configPath} · 这些新版 Codex Profile 会覆盖根配置；请改为 custom 或移除该覆盖`,
    };
  }
  if (status.environmentConflicts.length > 0) {
    return {
      tool: status.provider,
      title: `${name} · 环境变量可能覆盖配置`,
      detail: `检测到 ${status.environmentConflicts.join('、')}（仅显示变量名）`,
      footer: `${status.configPath} · 启动 Provider 的终端环境可能覆盖桌面端配置，请清理对应变量后重启`,
    };
  }
  return null;
}

/** Remaining percentage of the subscription on the connection's group, or null. */
export function connectionRemaining(snapshot: DashboardSnapshot, connection: ConnectionRecord): number | null {
  const subscription = snapshot.subscriptions.find((s) => s.groupId === connection.groupId);
  const window = subscription && (subscription.daily ?? subscription.weekly ?? subscription.monthly);
  if (!window) return null;
  return Math.min(100, Math.max(0, Math.round(100 - window.percentage)));
}

export function hasSubscription(snapshot: DashboardSnapshot, connection: ConnectionRecord): boolean {
  return snapshot.subscriptions.some((s) => s.groupId === connection.groupId);
}

export function reconciliationOf(snapshot: DashboardSnapshot, connection: ConnectionRecord) {
  return snapshot.connectionReconciliations.find((r) => r.connectionId === connection.id) ?? null;
}

export type CardAction =
  | { kind: 'in-use' }
  | { kind: 'activate'; label: string; runningLabel: string }
  | { kind: 'blocked'; label: string };

export function cardAction(snapshot: DashboardSnapshot, connection: ConnectionRecord): CardAction {
  if (connection.state === 'active') return { kind: 'in-use' };
  if (connection.kind === 'official') {
    const runtime = snapshot.providerStatuses.find((s) => s.provider === connection.provider);
    if (connection.provider === 'codex' && runtime?.normalizationRequired) {
      return { kind: 'activate', label: '修复 Codex 配置', runningLabel: '正在切回…' };
    }
    if (!connection.officialAccountDetected) return { kind: 'blocked', label: '需要先登录' };
    return { kind: 'activate', label: '切回官方', runningLabel: '正在切回…' };
  }
  const status = reconciliationOf(snapshot, connection)?.status ?? 'ok';
  if (status !== 'ok' && status !== 'name_changed') return { kind: 'blocked', label: '需先修复' };
  return { kind: 'activate', label: '启用', runningLabel: '正在启用…' };
}

/** A model's default reasoning level: its own, else its first level's, else empty. */
export function defaultReasoningLevel(model: ConnectionModelOption): string {
  return model.defaultReasoningLevel ?? model.reasoningLevels[0]?.effort ?? '';
}

/** The model's reasoning levels with its default level first. */
export function orderedReasoningLevels(model: ConnectionModelOption) {
  const first = defaultReasoningLevel(model);
  const levels = model.reasoningLevels;
  return [...levels.filter((l) => l.effort === first), ...levels.filter((l) => l.effort !== first)];
}
