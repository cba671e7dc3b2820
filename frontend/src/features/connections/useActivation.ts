// Switching a tool to a connection, or enabling a connection the server already has: one switch at a
// time for the whole window, so the connections view and the new-connection dialog (which can be open
// over any view) share it. What the switch answered goes into the snapshot at once; the new snapshot
// read after it needs the relay, and the switch is done whether or not that reading succeeds.
import { useCallback, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ActivationResult, ConnectionRecord, DashboardSnapshot, ServerConnectionCandidate } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import type { Activation } from '../../shared/shell';
import { withActivation } from '../../shared/snapshotChanges';
import type { Notice } from '../../shared/ui/Notices';

export function useActivation({
  updateSnapshot,
  reloadSnapshot,
  makeHistoryPromptPending,
  notify,
}: {
  updateSnapshot: (update: (current: DashboardSnapshot) => DashboardSnapshot) => void;
  reloadSnapshot: (options?: { silent?: boolean }) => Promise<void>;
  makeHistoryPromptPending: () => void;
  notify: (tone: Notice['tone'], title: string, message?: string) => void;
}): Activation {
  const [running, setRunning] = useState<string | null>(null);

  const finish = useCallback(
    (result: ActivationResult, title: string, candidate?: ServerConnectionCandidate) => {
      updateSnapshot((current) => withActivation(current, result, candidate));
      void reloadSnapshot({ silent: true });
      if (result.provider === 'codex' && result.changedFiles.length > 0) makeHistoryPromptPending();
      notify('success', title, result.restartHint);
    },
    [updateSnapshot, reloadSnapshot, makeHistoryPromptPending, notify],
  );

  const activate = useCallback(
    async (connection: ConnectionRecord) => {
      setRunning(connection.id);
      try {
        const result = await desktopApi.activateConnection(connection.id);
        finish(result, connection.kind === 'official' ? `已切回 ${connection.name}` : `${result.connectionName} 已启用`);
      } catch (error) {
        notify('error', '切换失败，原配置未变更', errorText(error));
      } finally {
        setRunning(null);
      }
    },
    [finish, notify],
  );

  const enableServer = useCallback(
    async (candidate: ServerConnectionCandidate) => {
      setRunning(candidate.id);
      try {
        const result = await desktopApi.enableServerConnection(candidate.id);
        finish(result, `${result.connectionName} 已从服务器启用`, candidate);
      } catch (error) {
        notify('error', '服务器连接启用失败，原配置未变更', errorText(error));
      } finally {
        setRunning(null);
      }
    },
    [finish, notify],
  );

  return { running, activate, enableServer };
}
