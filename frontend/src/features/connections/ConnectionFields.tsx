// The field block that creating and editing a managed connection share: name, group, default model and
// reasoning level, with the state behind them, so both dialogs limit, label and complete them alike.
import { useState } from 'react';
import type { GroupSummary, StoredProvider } from '../../shared/api/types';
import { ModelFields, type ModelChoice } from './ModelFields';
import { groupLabel } from './rules';

const NAME_LIMIT = 64;

export function useConnectionFields(initialName: string, initialGroupId: number | null) {
  const [name, setName] = useState(initialName);
  const [groupId, setGroupId] = useState(initialGroupId);
  const [choice, setChoice] = useState<ModelChoice>({ loading: true, model: null, reasoningEffort: null });
  return {
    name,
    setName,
    groupId,
    setGroupId,
    choice,
    setChoice,
    /** The fields as a connection is saved with them, or null while they are not complete. */
    values:
      name.trim() !== '' && groupId !== null && !choice.loading
        ? { name: name.trim(), groupId, model: choice.model, reasoningEffort: choice.reasoningEffort }
        : null,
  };
}

export type ConnectionFieldState = ReturnType<typeof useConnectionFields>;

export function ConnectionFields({
  fields,
  tool,
  groups,
  preferred,
  disabled,
}: {
  fields: ConnectionFieldState;
  tool: StoredProvider;
  groups: readonly GroupSummary[];
  /** The model (and level) to keep when the group offers it. */
  preferred: { model: string | null; effort: string | null } | null;
  disabled: boolean;
}) {
  return (
    <>
      <label className="field">
        <span>连接名称</span>
        <input
          name="name"
          value={fields.name}
          maxLength={NAME_LIMIT}
          disabled={disabled}
          onChange={(e) => fields.setName(e.target.value)}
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
            value={fields.groupId ?? ''}
            disabled={disabled}
            onChange={(e) => fields.setGroupId(Number(e.target.value))}
          >
            {groups.map((g) => (
              <option key={g.id} value={g.id}>
                {groupLabel(g)}
              </option>
            ))}
          </select>
        )}
      </label>
      <ModelFields tool={tool} groupId={fields.groupId} preferred={preferred} disabled={disabled} onChange={fields.setChoice} />
    </>
  );
}
