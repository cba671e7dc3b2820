// The configuration-backups view: a backup of any tool now, and every restore point with its restore.
import { AlertTriangle, Lock, ShieldCheck } from 'lucide-react';
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { BackupEntry, Provider } from '../../shared/api/types';
import { errorText, formatDateTime } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { withBackup, withRestore } from '../../shared/snapshotChanges';
import { TOOLS, toolLook } from '../../shared/tools';
import { useNotify } from '../../shared/ui/Notices';
import { ToolMark } from '../../shared/ui/ToolMark';
import { workControl } from '../../shared/ui/busy';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import './backups.css';

/** Why a backup cannot be restored here, in the words the back end refuses it with; null when it can. */
function restoreRefusal(backup: BackupEntry): string | null {
  return toolLook(backup.provider).known ? null : `备份 Provider“${backup.provider}”无法识别，不能恢复`;
}

type Running = { kind: 'backup'; tool: Provider } | { kind: 'restore'; id: string } | null;

export function BackupsView() {
  const { snapshot, updateSnapshot, reloadSnapshot } = useShell();
  const notify = useNotify();
  const [running, setRunning] = useState<Running>(null);
  const busy = running !== null;

  const backUp = async (tool: Provider) => {
    setRunning({ kind: 'backup', tool });
    try {
      const entry: BackupEntry = await desktopApi.createConfigBackup(tool);
      updateSnapshot((current) => withBackup(current, entry));
      notify('success', '当前配置已备份', '备份已在本机加密保存，需要时可从下方恢复');
      void reloadSnapshot({ silent: true });
    } catch (error) {
      notify('error', '备份失败', errorText(error));
    } finally {
      setRunning(null);
    }
  };

  const restore = async (backup: BackupEntry) => {
    setRunning({ kind: 'restore', id: backup.id });
    try {
      const result = await desktopApi.restoreBackup(backup.id);
      // The files are back whether or not the relay answers the snapshot read after them.
      updateSnapshot((current) => withRestore(current, backup, result));
      void reloadSnapshot({ silent: true });
      notify('success', '配置已恢复', result.restartHint);
    } catch (error) {
      notify('error', '恢复失败', errorText(error));
    } finally {
      setRunning(null);
    }
  };

  return (
    <>
      <ViewHeader
        eyebrow="RECOVERY"
        title="配置备份"
        subtitle="每份备份都在本机加密保存，不会上传到服务器。"
        actions={
          <span className="tag accent">
            <Lock size={12} /> 端到端本机加密
          </span>
        }
      />

      <section className="panel manual-backup">
        <div className="panel-heading">
          <div>
            <p className="eyebrow">随时保存</p>
            <h2>立即备份当前配置</h2>
            <p>切换连接或恢复旧配置前仍会自动备份；你也可以现在手动保存一份。</p>
          </div>
        </div>
        <div className="backup-tools">
          {TOOLS.map((tool) => (
            <button
              key={tool.id}
              type="button"
              className="backup-tool"
              data-tool={tool.id}
              {...workControl(running?.kind === 'backup' && running.tool === tool.id, { waiting: busy })}
              onClick={() => void backUp(tool.id)}
            >
              <ToolMark tool={tool.id} size={30} />
              <span>
                <strong>{tool.name}</strong>
                <span>{running?.kind === 'backup' && running.tool === tool.id ? '正在加密保存…' : '立即备份'}</span>
              </span>
            </button>
          ))}
        </div>
      </section>

      <section className="panel recovery-summary">
        <ShieldCheck size={26} />
        <div>
          <p className="eyebrow">RECOVERY READY</p>
          <h2>{snapshot.backups.length} 个还原点</h2>
          <p>恢复会先为当前状态再创建一份安全备份，然后还原目标文件。</p>
        </div>
      </section>

      <section className="panel">
        <div className="panel-heading">
          <div>
            <h2>备份记录</h2>
            <p>按时间倒序排列</p>
          </div>
        </div>
        {snapshot.backups.length === 0 ? (
          <div className="empty-panel">
            <strong>还没有配置备份</strong>
            <p>可以在上方立即备份，切换连接时也会自动创建。</p>
          </div>
        ) : (
          <ol className="backup-timeline">
            {snapshot.backups.map((backup) => {
              const refusal = restoreRefusal(backup);
              return (
                <li key={backup.id} data-backup={backup.id} style={{ ['--tool-accent' as string]: toolLook(backup.provider).accent }}>
                  <span className="timeline-dot" aria-hidden />
                  <ToolMark tool={backup.provider} size={30} />
                  <div className="grow">
                    <strong className="clip" title={backup.connectionName}>
                      {backup.connectionName}
                    </strong>
                    <span>
                      {toolLook(backup.provider).name} · {backup.fileCount} 个配置文件
                    </span>
                    {refusal && (
                      <span className="backup-refusal" id={`restore-refusal-${backup.id}`}>
                        <AlertTriangle size={13} aria-hidden /> {refusal}
                      </span>
                    )}
                  </div>
                  <time dateTime={backup.createdAt}>{formatDateTime(backup.createdAt)}</time>
                  <button
                    type="button"
                    className="button secondary"
                    {...workControl(running?.kind === 'restore' && running.id === backup.id, {
                      waiting: busy,
                      unavailable: refusal !== null,
                    })}
                    title={refusal ?? undefined}
                    aria-describedby={refusal ? `restore-refusal-${backup.id}` : undefined}
                    onClick={() => void restore(backup)}
                  >
                    {running?.kind === 'restore' && running.id === backup.id ? '正在恢复…' : '恢复'}
                  </button>
                </li>
              );
            })}
          </ol>
        )}
      </section>
    </>
  );
}
