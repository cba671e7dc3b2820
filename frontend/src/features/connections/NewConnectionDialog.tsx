// "新建连接": a managed connection in one of the tool's groups, or a switch to the tool's official login.
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ConnectionRecord, Provider } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { TOOLS, toolInfo } from '../../shared/tools';
import { Dialog } from '../../shared/ui/Dialog';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import { useRadioGroup } from '../../shared/ui/useRadioGroup';
import { ConnectionDialogHeader } from './ConnectionDialogHeader';
import { ConnectionFields, useConnectionFields } from './ConnectionFields';
import { allowedGroups } from './rules';
import { SegmentedChoice } from './SegmentedChoice';

const SOURCES = [
  { id: 'managed', label: 'Mobrin 连接' },
  { id: 'official', label: '官方账号' },
] as const;

export function NewConnectionDialog({
  initialTool,
  onClose,
  onUseOfficial,
}: {
  initialTool: Provider;
  onClose: () => void;
  onUseOfficial: (connection: ConnectionRecord) => void;
}) {
  const { snapshot, replaceSnapshot, openView } = useShell();
  const notify = useNotify();
  const [source, setSource] = useState<'managed' | 'official'>('managed');
  const [tool, setTool] = useState<Provider>(initialTool);
  const groups = allowedGroups(snapshot.groups, tool);
  const fields = useConnectionFields(`${toolInfo(initialTool).name} 连接`, groups[0]?.id ?? null);
  const officials = snapshot.connections.filter((c) => c.kind === 'official' && c.provider === tool);
  const [officialId, setOfficialId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const chooseTool = (next: Provider) => {
    setTool(next);
    fields.setName(`${toolInfo(next).name} 连接`);
    fields.setGroupId(allowedGroups(snapshot.groups, next)[0]?.id ?? null);
    setOfficialId(null);
  };

  const toolRadios = useRadioGroup(
    TOOLS.map((info) => ({ id: info.id, disabled: creating })),
    tool,
    chooseTool,
  );
  const officialRadios = useRadioGroup(
    officials.map((c) => ({ id: c.id, disabled: !c.officialAccountDetected || creating })),
    officialId,
    setOfficialId,
  );

  const chosenOfficial = officials.find((c) => c.id === officialId && c.officialAccountDetected) ?? null;
  const canSubmit =
    !creating &&
    (source === 'managed' ? fields.values !== null : chosenOfficial !== null);

  const submit = async () => {
    if (source === 'official') {
      if (!chosenOfficial) return;
      onClose();
      onUseOfficial(chosenOfficial);
      return;
    }
    if (!fields.values) return;
    setCreating(true);
    try {
      const next = await desktopApi.createConnection({ ...fields.values, provider: tool });
      replaceSnapshot(next);
      onClose();
      openView('connections', { toolFilter: tool });
      notify('success', '连接已创建');
    } catch (error) {
      notify('error', '创建连接失败', errorText(error));
      setCreating(false);
    }
  };

  return (
    <Dialog label="新建连接" onClose={onClose} locked={creating} escape={false} className="connection-dialog">
      <ConnectionDialogHeader eyebrow="NEW CONNECTION" title="新建连接" onClose={onClose} locked={creating} />
      <div className="dialog-body">
        <SegmentedChoice label="连接来源" options={SOURCES} value={source} onChange={setSource} disabled={creating} />
        <div className="tool-picker" {...toolRadios.group('Provider')}>
          {TOOLS.map((info, index) => (
            <button
              key={info.id}
              type="button"
              {...toolRadios.radio(index)}
              className={tool === info.id ? 'tool-choice active' : 'tool-choice'}
              style={{ ['--tool-accent' as string]: info.accent }}
            >
              <strong>{info.name}</strong>
              <span>{info.description}</span>
            </button>
          ))}
        </div>
        {source === 'managed' ? (
          <ConnectionFields fields={fields} tool={tool} groups={groups} preferred={null} disabled={creating} />
        ) : (
          <div className="official-list" {...officialRadios.group('官方账号')}>
            {officials.length === 0 && <p className="muted">未检测到官方账号</p>}
            {officials.map((c, index) => (
              <button
                key={c.id}
                type="button"
                {...officialRadios.radio(index)}
                className={officialId === c.id ? 'official-choice active' : 'official-choice'}
              >
                <strong>{c.name}</strong>
                <span className="tag">{c.officialAccountDetected ? '已登录' : '未登录'}</span>
              </button>
            ))}
          </div>
        )}
      </div>
      <footer className="dialog-actions">
        <button type="button" className="button secondary" onClick={onClose} disabled={creating}>
          取消
        </button>
        <button type="button" className="button primary" {...workControl(creating, { unavailable: !canSubmit })} onClick={() => void submit()}>
          {source === 'official' ? '使用官方账号' : creating ? '正在创建…' : '创建连接'}
        </button>
      </footer>
    </Dialog>
  );
}
