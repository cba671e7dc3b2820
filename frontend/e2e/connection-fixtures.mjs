// A signed-in account with groups, managed, official and server connections, a subscription, backups
// and tool states, for the connections, backups and settings views.
import { account, signedInResponses } from './fake-bridge.mjs';

export const groups = [
  { id: 1, name: 'codex-pro', description: null, platform: 'openai', subscriptionType: 'subscription', status: 'active' },
  { id: 2, name: 'codex-lite', description: null, platform: 'openai', subscriptionType: 'standard', status: 'active' },
  { id: 3, name: 'claude-pro', description: null, platform: 'anthropic', subscriptionType: 'standard', status: 'active' },
  { id: 4, name: 'codex-old', description: null, platform: 'openai', subscriptionType: 'standard', status: 'disabled' },
  { id: 5, name: 'gemini-std', description: null, platform: 'gemini', subscriptionType: 'standard', status: 'active' },
  { id: 6, name: 'anti-gravity', description: null, platform: 'antigravity', subscriptionType: 'standard', status: 'active' },
];

export function managed(id, provider, groupId, extra = {}) {
  const group = groups.find((g) => g.id === groupId);
  return {
    id, name: `${id} 连接`, provider, kind: 'zelk', groupId, groupName: group.name, groupPlatform: group.platform,
    apiEndpoint: 'https://relay.example/v1', model: null, reasoningEffort: null, state: 'ready',
    officialAccountDetected: null, createdAt: '2026-01-01T00:00:00+00:00', lastActivatedAt: null,
    remoteKeyOwnership: 'server', ...extra,
  };
}

export function official(provider, detected, extra = {}) {
  const names = { codex: 'Codex 官方账号', claude: 'Claude Code 官方账号', gemini: 'Gemini CLI 官方账号' };
  return {
    id: `official:${provider}`, name: names[provider], provider, kind: 'official', groupId: null, groupName: '',
    groupPlatform: null, apiEndpoint: '', model: null, reasoningEffort: null, state: 'ready',
    officialAccountDetected: detected, createdAt: '2026-01-01T00:00:00+00:00', lastActivatedAt: null,
    remoteKeyOwnership: 'server', ...extra,
  };
}

export function runtime(provider, extra = {}) {
  return {
    provider, mode: 'unconfigured', activeConnectionId: null, officialAccountDetected: false, normalizationRequired: false,
    profileOverrideWarnings: [], environmentConflicts: [], configPath: `~/.${provider}/config`, detail: '', ...extra,
  };
}

export function richSnapshot(overrides = {}) {
  return {
    account,
    groups,
    connections: [
      managed('work', 'codex', 1, { name: '工作 Codex', state: 'active', model: 'gpt-5', reasoningEffort: 'high', lastActivatedAt: new Date(Date.now() - 3 * 3600_000).toISOString() }),
      managed('side', 'codex', 2, { name: '备用 Codex' }),
      managed('claude', 'claude', 3, { name: '团队 Claude', remoteKeyOwnership: 'external' }),
      managed('broken', 'gemini', 5, { name: '旧 Gemini' }),
      official('codex', true),
      official('claude', false),
    ],
    serverConnections: [
      { id: 'server:key-9', name: '网页 Key', provider: 'claude', groupId: 3, groupName: 'claude-pro', groupPlatform: 'anthropic', apiEndpoint: 'https://relay.example' },
    ],
    subscriptions: [
      { subscriptionId: 11, groupId: 1, groupName: 'codex-pro', daily: { used: 3, limit: 10, percentage: 27.4, resetInSeconds: 3600 }, weekly: null, monthly: null, expiresAt: null, daysRemaining: 20, resetCardCount: 1, resetCardBatches: [] },
    ],
    backups: [
      { id: 'b2', provider: 'codex', connectionId: 'work', connectionName: '工作 Codex', createdAt: '2026-03-02T09:30:00Z', fileCount: 2 },
      { id: 'b1', provider: 'claude', connectionId: null, connectionName: '手动备份', createdAt: '2026-03-01T08:00:00Z', fileCount: 1 },
    ],
    providerStatuses: [
      runtime('codex', { mode: 'zelk', activeConnectionId: 'work', officialAccountDetected: true, profileOverrideWarnings: ['profile fast 使用 openai'], configPath: '~/.codex/config.toml' }),
      runtime('claude', { environmentConflicts: ['ANTHROPIC_BASE_URL', 'ANTHROPIC_AUTH_TOKEN'], configPath: '~/.claude/settings.json' }),
      runtime('gemini', { mode: 'external', configPath: '~/.gemini/.env' }),
    ],
    dataIssues: [],
    connectionReconciliations: [
      { connectionId: 'side', connectionName: '备用 Codex', status: 'name_changed', message: '服务器上的名称已改为“备用”' },
      { connectionId: 'broken', connectionName: '旧 Gemini', status: 'key_missing', message: '服务器上的 API Key 已被删除' },
    ],
    unreadAnnouncementCount: 0,
    serverUrl: 'https://relay.example/',
    ...overrides,
  };
}

export const catalogs = {
  1: { provider: 'codex', groupId: 1, source: 'upstream', fetchedAt: '2026-03-01T00:00:00Z', models: [
    { id: 'gpt-5', displayName: 'GPT-5', description: null, defaultReasoningLevel: 'medium', reasoningLevels: [
      { effort: 'low', description: '更快' }, { effort: 'medium', description: '均衡' }, { effort: 'high', description: null },
    ] },
    { id: 'gpt-5-mini', displayName: 'GPT-5 mini', description: null, defaultReasoningLevel: null, reasoningLevels: [] },
  ] },
  2: { provider: 'codex', groupId: 2, source: 'server_catalog', fetchedAt: '2026-03-01T00:00:00Z', models: [
    { id: 'o4', displayName: 'o4', description: null, defaultReasoningLevel: null, reasoningLevels: [{ effort: 'minimal', description: null }, { effort: 'high', description: null }] },
  ] },
};

export function viewResponses(overrides = {}) {
  return signedInResponses({
    get_dashboard_snapshot: { ok: richSnapshot() },
    get_connection_options: {
      when: [[{ groupId: 1 }, { ok: catalogs[1] }], [{ groupId: 2 }, { ok: catalogs[2] }]],
      otherwise: { ok: { provider: 'claude', groupId: 3, source: 'server_catalog', fetchedAt: '', models: [] } },
    },
    get_launch_on_startup: { ok: false },
    get_config_directories: { ok: [
      { provider: 'codex', path: '/home/ada/.codex', source: 'default' },
      { provider: 'claude', path: '/srv/claude', source: 'custom' },
      { provider: 'gemini', path: '/opt/gemini', source: 'environment' },
    ] },
    ...overrides,
  });
}
