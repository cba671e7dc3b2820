import { describe, expect, it } from 'vitest';
import type {
  ActivationResult,
  BackupEntry,
  ConnectionRecord,
  DashboardSnapshot,
  ProviderRuntimeStatus,
  RestoreResult,
} from './api/types';
import { withActivation, withBackup, withRestore } from './snapshotChanges';

function connection(id: string, extra: Partial<ConnectionRecord> = {}): ConnectionRecord {
  return {
    id, name: id, provider: 'codex', kind: 'zelk', groupId: 1, groupName: 'g', groupPlatform: 'openai', apiEndpoint: '',
    model: null, reasoningEffort: null, state: 'ready', officialAccountDetected: null, createdAt: '2026-01-01T00:00:00Z',
    lastActivatedAt: null, remoteKeyOwnership: 'server', ...extra,
  };
}

function status(extra: Partial<ProviderRuntimeStatus> = {}): ProviderRuntimeStatus {
  return {
    provider: 'codex', mode: 'zelk', activeConnectionId: null, officialAccountDetected: true, normalizationRequired: false,
    profileOverrideWarnings: [], environmentConflicts: [], configPath: '~/.codex/config.toml', detail: '', ...extra,
  };
}

const official = connection('official:codex', { kind: 'official', name: 'OpenAI Official', officialAccountDetected: true });
const T0 = '2026-02-01T08:00:00+00:00';
const NOW = '2026-03-01T09:30:00+00:00';

function snapshot(extra: Partial<DashboardSnapshot> = {}): DashboardSnapshot {
  return {
    account: { id: 1, username: 'ada', email: 'ada@example.com', balance: 1, frozenBalance: 0, planLabel: '' },
    groups: [],
    connections: [
      { ...official, lastActivatedAt: T0 },
      connection('work', { state: 'active', lastActivatedAt: T0 }),
      connection('side'),
      connection('renamed'),
      connection('claude-a', { provider: 'claude', state: 'active', lastActivatedAt: T0 }),
    ],
    serverConnections: [],
    subscriptions: [],
    backups: [],
    providerStatuses: [status({ activeConnectionId: 'work' }), status({ provider: 'claude', activeConnectionId: 'claude-a' })],
    dataIssues: [],
    connectionReconciliations: [{ connectionId: 'renamed', status: 'name_changed', message: '名称已变更' }],
    unreadAnnouncementCount: 0,
    serverUrl: 'https://relay.example',
    ...extra,
  };
}

function activation(connectionId: string, extra: Partial<ActivationResult> = {}): ActivationResult {
  return {
    connectionId, connectionName: connectionId, provider: 'codex', backupId: 'b9', changedFiles: ['.codex/config.toml'],
    restartHint: '', activatedAt: NOW, providerStatus: null, ...extra,
  };
}

const states = (s: DashboardSnapshot) => Object.fromEntries(s.connections.map((c) => [c.id, c.state]));

describe('a switch put into the snapshot', () => {
  it.each([
    [
      'to another managed connection, as the live state says',
      activation('side', { providerStatus: status({ activeConnectionId: 'side' }) }),
      { 'official:codex': 'ready', work: 'ready', side: 'active', renamed: 'ready', 'claude-a': 'active' },
    ],
    [
      'to the official login',
      activation('official:codex', { providerStatus: status({ mode: 'official', activeConnectionId: 'official:codex' }) }),
      { 'official:codex': 'active', work: 'ready', side: 'ready', renamed: 'ready', 'claude-a': 'active' },
    ],
    [
      'to the official login that still needs its repair',
      activation('official:codex', {
        providerStatus: status({ mode: 'official', activeConnectionId: 'official:codex', normalizationRequired: true }),
      }),
      { 'official:codex': 'ready', work: 'ready', side: 'ready', renamed: 'ready', 'claude-a': 'active' },
    ],
    [
      'to a connection whose remote key check still fails',
      activation('renamed', { providerStatus: status({ activeConnectionId: 'renamed' }) }),
      { 'official:codex': 'ready', work: 'ready', side: 'ready', renamed: 'error', 'claude-a': 'active' },
    ],
    [
      'without a live state, by the connection it names',
      activation('side'),
      { 'official:codex': 'ready', work: 'ready', side: 'active', renamed: 'ready', 'claude-a': 'active' },
    ],
  ])('%s', (_, result, expected) => {
    expect(states(withActivation(snapshot(), result))).toEqual(expected);
  });

  it('dates the switch and takes the live state, leaving other tools alone', () => {
    const live = status({ activeConnectionId: 'side', profileOverrideWarnings: ['profile fast'] });
    const after = withActivation(snapshot(), activation('side', { providerStatus: live }));
    const byId = Object.fromEntries(after.connections.map((c) => [c.id, c]));
    expect(byId.side.lastActivatedAt).toBe(NOW);
    expect(byId['official:codex'].lastActivatedAt).toBe(NOW);
    expect(byId.work.lastActivatedAt).toBe(T0);
    expect(byId['claude-a'].lastActivatedAt).toBe(T0);
    expect(after.providerStatuses).toEqual([live, snapshot().providerStatuses[1]]);
  });

  it('a switch that wrote nothing keeps the times', () => {
    const after = withActivation(snapshot(), activation('work', { activatedAt: null, changedFiles: [], backupId: null }));
    expect(after.connections.map((c) => c.lastActivatedAt)).toEqual(snapshot().connections.map((c) => c.lastActivatedAt));
    expect(states(after)).toEqual(states(snapshot()));
  });

  it('a server key enabled becomes the current connection after the tool\'s others, and is no longer offered', () => {
    const candidate = {
      id: 'server:31:codex', name: 'Team', provider: 'codex' as const, groupId: 2, groupName: 'team', groupPlatform: 'openai',
      apiEndpoint: 'https://relay.example/v1',
    };
    const before = snapshot({ serverConnections: [candidate] });
    const after = withActivation(before, activation('conn-new', { connectionName: 'Team', providerStatus: status({ activeConnectionId: 'conn-new' }) }), candidate);
    expect(after.serverConnections).toEqual([]);
    expect(after.connections.map((c) => c.id)).toEqual(['official:codex', 'work', 'side', 'renamed', 'conn-new', 'claude-a']);
    expect(after.connections[4]).toMatchObject({ name: 'Team', kind: 'zelk', groupId: 2, groupName: 'team', state: 'active', lastActivatedAt: NOW });
    expect(states(after).work).toBe('ready');
  });
});

describe('a restore put into the snapshot', () => {
  const backup: BackupEntry = { id: 'b1', provider: 'codex', connectionId: 'side', connectionName: 'side', createdAt: T0, fileCount: 1 };
  const safety: BackupEntry = { id: 'b2', provider: 'codex', connectionId: 'work', connectionName: 'work', createdAt: NOW, fileCount: 1 };
  const restored = (extra: Partial<RestoreResult> = {}): RestoreResult => ({
    restoredFiles: ['.codex/config.toml'], restartHint: '', provider: 'codex', activatedAt: NOW, safetyBackup: safety,
    providerStatus: null, ...extra,
  });

  it('lists the safety backup first and makes current what the restored files name', () => {
    const after = withRestore(snapshot({ backups: [backup] }), backup, restored({ providerStatus: status({ mode: 'external' }) }));
    expect(after.backups.map((b) => b.id)).toEqual(['b2', 'b1']);
    // External files name no connection: none of the tool's is current.
    expect(states(after)).toEqual({ 'official:codex': 'ready', work: 'ready', side: 'ready', renamed: 'ready', 'claude-a': 'active' });
    expect(after.providerStatuses[0].mode).toBe('external');
  });

  it('without a live state, makes current the backup\'s connection', () => {
    const after = withRestore(snapshot({ backups: [backup] }), backup, restored());
    expect(states(after).side).toBe('active');
    expect(states(after).work).toBe('ready');
  });

  it('keeps the newest hundred backups', () => {
    const many = Array.from({ length: 100 }, (_, i) => ({ ...backup, id: `old-${i}` }));
    const after = withBackup(snapshot({ backups: many }), safety);
    expect(after.backups).toHaveLength(100);
    expect(after.backups[0].id).toBe('b2');
    expect(after.backups.at(-1)?.id).toBe('old-98');
  });
});
