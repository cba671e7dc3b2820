// "管理连接" for one managed connection: its self-check, editing, and deletion with a confirmation
// that says what happens to the remote key.
import { AlertTriangle, CheckCircle2 } from 'lucide-react';
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ConnectionConnectivityResult, ConnectionRecord } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { toolLook } from '../../shared/tools';
import { Dialog } from '../../shared/ui/Dialog';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import { ToolMark } from '../../shared/ui/ToolMark';
import { ConnectionDialogHeader } from './ConnectionDialogHeader';
import { ConnectionFields, useConnectionFields } from './ConnectionFields';
import { allowedGroups } from './rules';

type Check = { state: 'idle' } | { state: 'running' } | { state: 'done'; result: ConnectionConnectivityResult } | { state: 'failed'; error: string };

export function ManageConnectionDialog({ connection, onClose }: { connection: ConnectionRecord; onClose: () => void }) {
  const { snapshot, replaceSnapshot } = useShell();
  const notify = useNotify();
  const active = connection.state === 'active';
  const external = connection.remoteKeyOwnership === 'external';
  const groups = allowedGroups(snapshot.groups, connection.provider);
  const fields = useConnectionFields(
    connection.name,
    groups.some((g) => g.id === connection.groupId) ? connection.groupId : (groups[0]?.id ?? null),
  );
  const [busy, setBusy] = useState<'save' | 'delete' | null>(null);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [check, setCheck] = useState<Check>({ state: 'idle' });
  const stored =
    fields.groupId === connection.groupId ? { model: connection.model, effort: connection.reasoningEffort } : null;
  const locked = busy !== null;
  const working = locked || check.state === 'running';

  const runCheck = async () => {
    setCheck({ state: 'running' });
    try {
      setCheck({ state: 'done', result: await desktopApi.checkConnectionConnectivity(connection.id) });
    } catch (error) {
      setCheck({ state: 'failed', error: errorText(error) });
    }
  };

  const save = async () => {
    if (!fields.values) return;
    setBusy('save');
    try {
      const next = await desktopApi.updateConnection({ ...fields.values, id: connection.id });
      replaceSnapshot(next);
      onClose();
      notify('success', '连接已更新', '远端 API Key 与本机连接信息已同步');
    } catch (error) {
      notify('error', '更新连接失败', errorText(error));
      setBusy(null);
    }
  };

  const remove = async () => {
    setBusy('delete');
    try {
      replaceSnapshot(await desktopApi.deleteConnection(connection.id));
      onClose();
      notify(
        'success',
        '连接已删除',
        external ? '外部 API Key 保持不变，仅移除了本机连接与钥匙串副本' : '服务器 API Key 与本机钥匙串凭证已一并移除',
      );
    } catch (error) {
      notify('error', '删除连接失败', errorText(error));
      setBusy(null);
    }
  };

  if (confirmingDelete) {
    return (
      <Dialog label="删除连接" onClose={onClose} locked={locked} escape={false} className="connection-dialog">
        <ConnectionDialogHeader eyebrow="DELETE CONNECTION" title="删除连接" onClose={onClose} locked={locked} />
        <div className="dialog-body delete-confirmation">
          <strong>确定删除“{connection.name}”？</strong>
          <p>
            {external
              ? '只会移除本机连接和钥匙串副本，网页中的外部 API Key 保持不变。'
              : '服务器 API Key 与本机钥匙串凭证会一并删除，其他设备也将无法继续使用。'}
          </p>
          <p>配置备份仍会保留，此操作不能撤销。</p>
        </div>
        <footer className="dialog-actions">
          <button type="button" className="button secondary" disabled={locked} onClick={() => setConfirmingDelete(false)}>
            返回
          </button>
          <button type="button" className="button danger" {...workControl(busy === 'delete', { waiting: locked })} onClick={() => void remove()}>
            {busy === 'delete' ? '正在删除…' : '确认删除'}
          </button>
        </footer>
      </Dialog>
    );
  }

  const fieldsDisabled = active || working;
  return (
    <Dialog label="管理连接" onClose={onClose} locked={locked} escape={false} className="connection-dialog">
      <ConnectionDialogHeader eyebrow="MANAGE CONNECTION" title="管理连接" onClose={onClose} locked={locked} />
      <div className="dialog-body">
        <div className="manage-header">
          <ToolMark tool={connection.provider} size={34} />
          <div>
            <strong>{toolLook(connection.provider).name}</strong>
            <span>{connection.groupName}</span>
          </div>
          <span className="tag">托管</span>
        </div>

        <section className="self-check" data-testid="self-check">
          <div className="self-check-head">
            <div>
              <strong>连接自检</strong>
              <span>
                {check.state === 'done'
                  ? `${check.result.message} · ${check.result.latencyMs} ms`
                  : check.state === 'failed'
                    ? check.error
                    : '检查模型目录和一次最小请求'}
              </span>
            </div>
            <button
              type="button"
              className="button secondary"
              {...workControl(check.state === 'running', { waiting: working })}
              onClick={() => void runCheck()}
            >
              {check.state === 'running' ? '检测中…' : '检测'}
            </button>
          </div>
          {check.state === 'done' && (
            <>
              <ul className="check-list">
                {check.result.checks.map((item) => (
                  <li key={item.id} data-status={item.status}>
                    {item.status === 'ok' ? <CheckCircle2 size={15} /> : <AlertTriangle size={15} />}
                    <div>
                      <strong>{item.title}</strong>
                      <span>{item.detail}</span>
                    </div>
                  </li>
                ))}
              </ul>
              <p className="check-recommendation">{check.result.recommendation}</p>
            </>
          )}
        </section>

        {active && (
          <div className="inline-warning" role="note">
            <strong>当前连接正在使用</strong>
            <span>请先切到官方账号或另一连接，再进行编辑或删除。</span>
          </div>
        )}

        <ConnectionFields
          fields={fields}
          tool={connection.provider}
          groups={groups}
          preferred={stored}
          disabled={fieldsDisabled}
        />
      </div>
      <footer className="dialog-actions split">
        <button
          type="button"
          className="button danger"
          disabled={active || working}
          onClick={() => setConfirmingDelete(true)}
        >
          删除连接
        </button>
        <button type="button" className="button primary" {...workControl(busy === 'save', { waiting: working, unavailable: active || fields.values === null })} onClick={() => void save()}>
          {busy === 'save' ? '正在保存…' : '保存更改'}
        </button>
      </footer>
    </Dialog>
  );
}
