// The name and group fields that creating and editing a managed connection share, so both dialogs
// limit names and label groups the same way.
import type { GroupSummary } from '../../shared/api/types';
import { groupLabel } from './rules';

const NAME_LIMIT = 64;

export function ConnectionFields({
  name,
  onNameChange,
  groups,
  groupId,
  onGroupChange,
  disabled,
}: {
  name: string;
  onNameChange: (name: string) => void;
  groups: readonly GroupSummary[];
  groupId: number | null;
  onGroupChange: (groupId: number) => void;
  disabled: boolean;
}) {
  return (
    <>
      <label className="field">
        <span>连接名称</span>
        <input
          name="name"
          value={name}
          maxLength={NAME_LIMIT}
          disabled={disabled}
          onChange={(e) => onNameChange(e.target.value)}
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
            disabled={disabled}
            onChange={(e) => onGroupChange(Number(e.target.value))}
          >
            {groups.map((g) => (
              <option key={g.id} value={g.id}>
                {groupLabel(g)}
              </option>
            ))}
          </select>
        )}
      </label>
    </>
  );
}
