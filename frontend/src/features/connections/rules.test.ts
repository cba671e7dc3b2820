import { describe, expect, it } from 'vitest';

import type { GroupSummary, Provider } from '../../shared/api/types';
import { allowedGroups } from './rules';

const group = (id: number, platform: string, status = 'active'): GroupSummary => ({
  id,
  name: `G${id}`,
  description: null,
  platform,
  subscriptionType: 'standard',
  status,
});

describe('allowedGroups', () => {
  const groups = [group(1, 'openai'), group(2, 'antigravity'), group(3, 'openai', 'paused'), group(4, 'gemini')];

  it('keeps the active groups of the tool’s platforms in snapshot order', () => {
    expect(allowedGroups(groups, 'codex').map((g) => g.id)).toEqual([1]);
    expect(allowedGroups(groups, 'gemini').map((g) => g.id)).toEqual([2, 4]);
  });

  it('offers nothing, and does not fail, for a tool a newer version stored', () => {
    expect(allowedGroups(groups, 'cursor' as Provider)).toEqual([]);
  });
});
