// "新建连接": a managed connection in one of the tool's groups, or a switch to the tool's official login.
import { X } from 'lucide-react';
import { useCallback, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ConnectionRecord, Provider } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { TOOLS, toolInfo } from '../../shared/tools';
import { Dialog } from '../../shared/ui/Dialog';
import { useNotify } from '../../shared/ui/Notices';
import { ModelFields, type ModelChoice } from './ModelFields';
import { allowedGroups, groupLabel } from './rules';

export const NAME_LIMIT = 64;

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
  const [name, setName] = useState(`${toolInfo(initialTool).name} 连接`);
  const groups = allowedGroups(snapshot.groups, tool);
  const [groupId, setGroupId] = useState<number | null>(groups[0]?.id ?? null);
  const [choice, setChoice] = useState<ModelChoice>({ loading: true, model: null, reasoningEffort: null });
  const officials = snapshot.connections.filter((c) => c.kind === 'official' && c.provider === tool);
  const [officialId, setOfficialId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const chooseTool = (next: Provider) => {
    setTool(next);
    setName(`${toolInfo(next).name} 连接`);
    setGroupId(allowedGroups(snapshot.groups, next)[0]?.id ?? null);
    setOfficialId(null);
  };
  const onModelChange = useCallback((next: ModelChoice) => setChoice(next), []);

  const chosenOfficial = officials.find((c) => c.id === officialId && c.officialAccountDetected) ?? null;
  const canSubmit =
    !creating &&
    (source === 'managed' ? name.trim() !== '' && groupId !== null && !choice.loading : chosenOfficial !== null);

  const submit = async () => {
    if (source === 'official') {
      if (!chosenOfficial) return;
      onClose();
      onUseOfficial(chosenOfficial);
      return;
    }
    if (groupId === null) return;
    setCreating(true);
    try {
      const next = await desktopApi.createConnection({
        name: name.trim(),
        provider: tool,
        groupId,
        model: choice.model,
        reasoningEffort: choice.reasoningEffort,
      });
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
      <header className="dialog-header">
        <div>
          <p className="eyebrow">NEW CONNECTION</p>
          <h2>新建连接</h2>
        </div>
        <button type="button" className="icon-button" aria-label="关闭" title="关闭" onClick={onClose} disabled={creating}>
          <X size={18} />
        </button>
      </header>
      <div className="dialog-body">
        <div className="segmented" role="radiogroup" aria-label="连接来源">
          {(
            [
              ['managed', 'Mobrin 连接'],
              ['official', '官方账号'],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={source === id}
              className={source === id ? 'segment active' : 'segment'}
              disabled={creating}
              onClick={() => setSource(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="tool-picker" role="radiogroup" aria-label="Provider">
          {TOOLS.map((info) => (
            <button
              key={info.id}
              type="button"
              role="radio"
              aria-checked={tool === info.id}
              className={tool === info.id ? 'tool-choice active' : 'tool-choice'}
              style={{ ['--tool-accent' as string]: info.accent }}
              disabled={creating}
              onClick={() => chooseTool(info.id)}
            >
              <strong>{info.name}</strong>
              <span>{info.description}</span>
            </button>
          ))}
        </div>
        {source === 'managed' ? (
          <>
            <label className="field">
              <span>连接名称</span>
              <input
                name="name"
                value={name}
                maxLength={NAME_LIMIT}
                disabled={creating}
                onChange={(e) => setName(e.target.value)}
              />
            </label>
            <label className="field">
              <span>服务分组</span>
              {groups.length === 0 ? (
                <select disabled>
                  <option>暂无可用分组</option>
                </select>
              ) : (
                <select
                  name="group"
                  value={groupId ?? ''}
                  disabled={creating}
                  onChange={(e) => setGroupId(Number(e.target.value))}
                >
                  {groups.map((g) => (
                    <option key={g.id} value={g.id}>
                      {groupLabel(g)}
                    </option>
                  ))}
                </select>
              )}
            </label>
            <ModelFields tool={tool} groupId={groupId} preferred={null} disabled={creating} onChange={onModelChange} />
          </>
        ) : (
          <div className="official-list" role="radiogroup" aria-label="官方账号">
            {officials.length === 0 && <p className="muted">未检测到官方账号</p>}
            {officials.map((c) => (
              <button
                key={c.id}
                type="button"
                role="radio"
                aria-checked={officialId === c.id}
                className={officialId === c.id ? 'official-choice active' : 'official-choice'}
                disabled={!c.officialAccountDetected || creating}
                onClick={() => setOfficialId(c.id)}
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
        <button type="button" className="button primary" disabled={!canSubmit} onClick={() => void submit()}>
          {source === 'official' ? '使用官方账号' : creating ? '正在创建…' : '创建连接'}
        </button>
      </footer>
    </Dialog>
  );
}
