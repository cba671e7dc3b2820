// History migration answers as the session view reads them, and the rules it derives from a preview.

export interface ProviderHistoryCount {
  provider: string;
  sessionMetaRecords: number;
  sqliteRows: number;
}

export interface HistoryPreview {
  snapshotToken: string;
  targetProvider: string;
  sessionFilesScanned: number;
  sessionFilesToChange: number;
  sessionMetaRecordsToChange: number;
  sqliteDatabasesScanned: number;
  sqliteRowsToChange: number;
  globalStateWillChange: boolean;
  encryptedContentFiles: number;
  sourceProviders: ProviderHistoryCount[];
  skippedLockedFiles: string[];
  warnings: string[];
}

export interface HistoryBackup {
  id: string;
  createdAt: string;
  targetProvider: string;
  sessionFiles: number;
  sessionMetaRecords: number;
  sqliteRows: number;
}

export interface MigrationResult {
  changedSessionMetaRecords: number;
  changedSqliteRows: number;
  changedGlobalState: boolean;
}

export interface RestoreResult {
  restoredSessionMetaRecords: number;
  restoredSqliteRows: number;
  restoredGlobalState: boolean;
}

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
