// History migration answers of the fake bridge shared by the session tests and the screenshots.
export function historyPreview(extra = {}) {
  return {
    snapshotToken: 'a'.repeat(64), targetProvider: 'custom', sessionFilesScanned: 12, sessionFilesToChange: 4,
    sessionMetaRecordsToChange: 4, sqliteDatabasesScanned: 1, sqliteRowsToChange: 3, globalStateWillChange: true,
    encryptedContentFiles: 0, sourceProviders: [{ provider: 'openai', sessionMetaRecords: 4, sqliteRows: 3 }],
    skippedLockedFiles: [], warnings: [], ...extra,
  };
}

export const HISTORY_BACKUP = {
  id: 'hb-1', createdAt: '2026-03-01T08:00:00Z', targetProvider: 'custom', sessionFiles: 4, sessionMetaRecords: 4, sqliteRows: 3,
};
