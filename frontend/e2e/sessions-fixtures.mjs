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

const DAY_MS = 86_400_000;

/** A stored session updated `daysAgo` days before now, with an id that sorts and reads by its number. */
export function storedSession(n, daysAgo, extra = {}) {
  const hex = n.toString(16).padStart(12, '0');
  const head = ((n * 2654435761) % 2 ** 32).toString(16).padStart(8, '0');
  return {
    id: `${head}-0000-4000-8000-${hex}`, title: `会话标题 ${n}`, projectPath: `/home/ada/projects/app-${n % 7}`,
    updatedAt: new Date(Date.now() - daysAgo * DAY_MS).toISOString().replace('Z', '+00:00'), sizeBytes: 40_960 + n * 512,
    archived: false, ...extra,
  };
}

export const CACHE_TARGETS = [
  { id: 'app-cache', label: '应用与模型索引缓存', description: '可重新生成的 cache 目录和模型索引；不包含模型文件、插件或登录信息。', kind: 'cache', sizeBytes: 12_582_912, fileCount: 38 },
  { id: 'plugin-temporary', label: '插件临时文件', description: '插件安装、市场刷新留下的 .tmp 临时目录；下次需要时会重新创建。', kind: 'temporary', sizeBytes: 0, fileCount: 0 },
  { id: 'argument-temporary', label: '命令参数临时文件', description: 'Codex 为超长命令参数创建的 tmp/arg0 文件，不包含会话正文。', kind: 'temporary', sizeBytes: 4096, fileCount: 2 },
  { id: 'runtime-logs', label: '本地运行日志数据库', description: '可重新创建的诊断日志；清理后旧运行诊断将不可恢复。', kind: 'logs', sizeBytes: 52_428_800, fileCount: 3 },
];

export function storageInventory(extra = {}) {
  const sessions = extra.sessions ?? [
    storedSession(1, 2, { title: '修复登录页的样式问题', projectPath: '/home/ada/projects/web' }),
    storedSession(2, 120, { title: '重构计费模块', projectPath: '/home/ada/projects/billing' }),
    storedSession(3, 200, { title: '旧版数据迁移脚本', projectPath: null, archived: true }),
    storedSession(4, 400, { title: 'Refactor Parser', projectPath: '/srv/Parser' }),
  ];
  return {
    scannedAt: '2026-03-02T09:30:00+00:00', codexRunning: false, cliAvailable: true, cliVersion: 'codex-cli 0.50.0',
    activeBytes: 734_003_200, archivedBytes: 52_428_800, cacheTargets: CACHE_TARGETS, warnings: [], ...extra, sessions,
  };
}
