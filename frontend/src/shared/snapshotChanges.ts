// What a switch or a restore just did, put into the snapshot the page holds. The page reads a new
// snapshot after every such change, but that reading needs the relay and fails as a whole without it;
// the change itself is local and done. So that the views never contradict it meanwhile, the tool's
// connections, its live state and the backups follow the native side's answer at once, by the rules
// the snapshot itself follows: the current connection is the one the live files name, a stored
// connection that its remote key check faults stays marked as such, and a tool's official login is
// current when the tool runs on it and needs no repair.
import type {
  ActivationResult,
  BackupEntry,
  ConnectionRecord,
  DashboardSnapshot,
  Provider,
  ProviderRuntimeStatus,
  RestoreResult,
  ServerConnectionCandidate,
} from './api/types';

const KEPT_BACKUPS = 100;

interface ToolChange {
  provider: Provider;
  /** The tool's live state after the change; null when the native side could not read it then. */
  status: ProviderRuntimeStatus | null;
  /** The connection the change made current, for when there is no live state to say it. */
  target: string;
  /** When the change was committed; null when nothing was written. */
  activatedAt: string | null;
}

/** The id the snapshot marks current for a tool in `status`: its live connection, else "{mode}:{tool}". */
function liveConnectionId(status: ProviderRuntimeStatus): string {
  return status.activeConnectionId ?? `${status.mode}:${status.provider}`;
}

function officialState(status: ProviderRuntimeStatus, detected: boolean): ConnectionRecord['state'] {
  if (status.mode === 'official' && !status.normalizationRequired) return 'active';
  return detected ? 'ready' : 'error';
}

function applyToolChange(snapshot: DashboardSnapshot, change: ToolChange): DashboardSnapshot {
  const { provider, status, activatedAt } = change;
  const current = status ? liveConnectionId(status) : change.target;
  const faulted = new Set(snapshot.connectionReconciliations.filter((r) => r.status !== 'ok').map((r) => r.connectionId));
  const connections = snapshot.connections.map((connection): ConnectionRecord => {
    if (connection.provider !== provider) return connection;
    // Every switch or restore of a tool is its official login's last activation time too.
    if (connection.kind === 'official') {
      const lastActivatedAt = activatedAt ?? connection.lastActivatedAt;
      if (!status) {
        const state = connection.id === current ? 'active' : connection.state === 'active' ? 'ready' : connection.state;
        return { ...connection, state, lastActivatedAt };
      }
      // A stored baseline counts as a login too; only the native side knows of it, so a login known
      // before stays known.
      const detected = status.officialAccountDetected || connection.officialAccountDetected === true;
      return { ...connection, officialAccountDetected: detected, state: officialState(status, detected), lastActivatedAt };
    }
    if (connection.id === current) {
      return {
        ...connection,
        state: faulted.has(connection.id) ? 'error' : 'active',
        lastActivatedAt: activatedAt ?? connection.lastActivatedAt,
      };
    }
    return connection.state === 'active' ? { ...connection, state: 'ready' } : connection;
  });
  const providerStatuses = status
    ? snapshot.providerStatuses.some((s) => s.provider === provider)
      ? snapshot.providerStatuses.map((s) => (s.provider === provider ? status : s))
      : [...snapshot.providerStatuses, status]
    : snapshot.providerStatuses;
  return { ...snapshot, connections, providerStatuses };
}

/**
 * A connection enabled from the server's key: the stored connection it became, as far as the candidate
 * tells it, placed after the tool's others (it is the newest), and the candidate no longer offered.
 */
function withEnabledCandidate(
  snapshot: DashboardSnapshot,
  candidate: ServerConnectionCandidate,
  result: ActivationResult,
): DashboardSnapshot {
  const serverConnections = snapshot.serverConnections.filter((c) => c.id !== candidate.id);
  if (snapshot.connections.some((c) => c.id === result.connectionId)) return { ...snapshot, serverConnections };
  const record: ConnectionRecord = {
    id: result.connectionId,
    name: result.connectionName,
    provider: candidate.provider,
    kind: 'zelk',
    groupId: candidate.groupId,
    groupName: candidate.groupName,
    groupPlatform: candidate.groupPlatform,
    apiEndpoint: candidate.apiEndpoint,
    model: null,
    reasoningEffort: null,
    state: 'ready',
    officialAccountDetected: null,
    createdAt: result.activatedAt ?? new Date().toISOString(),
    lastActivatedAt: null,
    remoteKeyOwnership: 'server',
  };
  const connections = [...snapshot.connections];
  let place = connections.length;
  for (let i = connections.length - 1; i >= 0; i -= 1) {
    if (connections[i].provider === candidate.provider) {
      place = i + 1;
      break;
    }
  }
  connections.splice(place, 0, record);
  return { ...snapshot, connections, serverConnections };
}

/** The snapshot after a switch that answered `result` (with `candidate` when a server key was enabled). */
export function withActivation(
  snapshot: DashboardSnapshot,
  result: ActivationResult,
  candidate?: ServerConnectionCandidate,
): DashboardSnapshot {
  const base = candidate ? withEnabledCandidate(snapshot, candidate, result) : snapshot;
  return applyToolChange(base, {
    provider: result.provider,
    status: result.providerStatus,
    target: result.connectionId,
    activatedAt: result.activatedAt,
  });
}

/** Puts `entry` first in the backups, replacing an entry with its id, keeping the newest 100. */
export function withBackup(snapshot: DashboardSnapshot, entry: BackupEntry): DashboardSnapshot {
  return { ...snapshot, backups: [entry, ...snapshot.backups.filter((b) => b.id !== entry.id)].slice(0, KEPT_BACKUPS) };
}

/** The snapshot after restoring `backup`, which answered `result`. */
export function withRestore(snapshot: DashboardSnapshot, backup: BackupEntry, result: RestoreResult): DashboardSnapshot {
  return applyToolChange(withBackup(snapshot, result.safetyBackup), {
    provider: result.provider,
    status: result.providerStatus,
    // As the restore marks it: the backup's connection, else "restored:{tool}".
    target: backup.connectionId ?? `restored:${result.provider}`,
    activatedAt: result.activatedAt,
  });
}
