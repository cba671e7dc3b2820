// The rules the session view derives from a history migration preview, and the names it shows.
import type { HistoryPreview } from '../../shared/api/types';

export const MIGRATION_TARGET = 'custom';

const PROVIDER_LABELS: Record<string, string> = {
  custom: '统一会话列表',
  openai: '旧版 OpenAI 官方',
  zelk_desktop: '旧版托管连接',
};

export function historyProviderLabel(provider: string): string {
  return PROVIDER_LABELS[provider] ?? provider;
}

export function previewFacts(preview: HistoryPreview) {
  const changes =
    preview.sessionMetaRecordsToChange + preview.sqliteRowsToChange + (preview.globalStateWillChange ? 1 : 0);
  const locked = preview.skippedLockedFiles.length > 0;
  const risky = preview.encryptedContentFiles > 0 || preview.sourceProviders.length > 1;
  return { changes, locked, risky };
}

/** Whether the migrate button may be pressed for this preview. */
export function canMigrate(preview: HistoryPreview, acknowledged: boolean, busy: boolean): boolean {
  const { changes, locked, risky } = previewFacts(preview);
  return changes > 0 && !locked && (!risky || acknowledged) && !busy;
}
