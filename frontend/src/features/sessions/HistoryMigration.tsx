// Moves old Codex conversations into the one session list (provider `custom`), with recovery points.
import { ShieldCheck } from 'lucide-react';
import { useCallback, useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { HistoryBackup, HistoryPreview } from '../../shared/api/types';
import { errorText, formatDateTime } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import {
  canMigrate,
  historyProviderLabel,
  MIGRATION_TARGET,
  previewFacts,
} from './historyTypes';

const MODE_LABELS: Record<string, string> = {
  official: 'OpenAI 官方',
  zelk: '托管连接',
  external: '外部配置',
  invalid: '配置异常',
};
const DIRECTORY_SOURCES: Record<string, string> = { custom: '自定义目录', environment: '环境变量目录' };

export function HistoryMigration() {
  const { snapshot, configDirectories, historyBackups } = useShell();
  const notify = useNotify();
  const [preview, setPreview] = useState<HistoryPreview | null>(null);
  const [acknowledged, setAcknowledged] = useState(false);
  const [busy, setBusy] = useState<'preview' | 'migrate' | 'restore' | null>(null);
  const [restoring, setRestoring] = useState<string | null>(null);
  // The frame reads the recovery points when this view opens; this view reads them again after a migration.
  const [reloadedBackups, setBackups] = useState<HistoryBackup[] | null>(null);
  const backups = reloadedBackups ?? historyBackups ?? [];

  const loadBackups = useCallback(async () => {
    try {
      setBackups(await desktopApi.listCodexHistoryBackups());
    } catch (failure) {
      notify('error', '无法读取恢复点', errorText(failure));
    }
  }, [notify]);

  const check = async () => {
    setBusy('preview');
    try {
      const next = await desktopApi.previewCodexHistory(MIGRATION_TARGET);
      setPreview(next);
      setAcknowledged(false);
      if (previewFacts(next).changes === 0) notify('success', '会话归属无需迁移', '现有归属已经与目标连接一致');
    } catch (failure) {
      notify('error', '会话扫描失败', errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  const migrate = async () => {
    if (!preview) return;
    setBusy('migrate');
    try {
      const result = await desktopApi.migrateCodexHistory(MIGRATION_TARGET, preview.snapshotToken, acknowledged);
      setPreview(null);
      setAcknowledged(false);
      await loadBackups();
      notify(
        'success',
        '会话归属迁移完成',
        `更新 ${result.changedSessionMetaRecords} 条会话元数据、${result.changedSqliteRows} 条索引${result.changedGlobalState ? '及工作区路径' : ''}；auth.json 未修改`,
      );
    } catch (failure) {
      notify('error', '迁移失败，已停止写入', errorText(failure));
    } finally {
      setBusy(null);
    }
  };

  const restore = async (backupId: string) => {
    setBusy('restore');
    setRestoring(backupId);
    try {
      const result = await desktopApi.restoreCodexHistory(backupId);
      setPreview(null);
      setAcknowledged(false);
      notify(
        'success',
        '会话归属已恢复',
        `恢复 ${result.restoredSessionMetaRecords} 条会话元数据、${result.restoredSqliteRows} 条索引${result.restoredGlobalState ? '及工作区路径' : ''}`,
      );
    } catch (failure) {
      notify('error', '会话恢复失败', errorText(failure));
    } finally {
      setBusy(null);
      setRestoring(null);
    }
  };

  const facts = preview ? previewFacts(preview) : null;
  const codexStatus = snapshot.providerStatuses.find((status) => status.provider === 'codex');
  const codexDirectory = configDirectories?.find((entry) => entry.provider === 'codex');

  return (
    <div className="sessions-tool" data-testid="history-migration">
      <section className="panel sessions-intro">
        <p className="eyebrow">一次处理，以后不用重复</p>
        <h2>把旧对话放回同一个会话列表</h2>
        <p className="sessions-muted">如果你切换过 OpenAI 官方、托管连接或其他连接，部分旧对话可能只是被分到了不同列表，并没有丢失。</p>
        <div className="sessions-chips">
          <span className="chip">不改登录信息</span>
          <span className="chip">自动创建恢复点</span>
          <span className="chip">不修改消息内容</span>
        </div>
      </section>

      <section className="panel sessions-check" data-testid="migration-panel">
        {!preview || !facts ? (
          <>
            <h3>先检查，再决定是否迁移</h3>
            <p className="sessions-muted">检查是只读操作，不会更改任何对话或配置。</p>
            <button type="button" className="button primary" {...workControl(busy === 'preview', { waiting: busy !== null })} onClick={() => void check()}>
              {busy === 'preview' ? '正在检查旧会话…' : '检查旧会话'}
            </button>
          </>
        ) : (
          <>
            {facts.locked ? (
              <>
                <h3>请先完全退出 Codex</h3>
                <p className="sessions-muted">{`有 ${preview.skippedLockedFiles.length} 个文件正在使用，退出后重新检查即可。`}</p>
              </>
            ) : facts.changes > 0 ? (
              <>
                <h3>{preview.sessionFilesToChange > 0 ? `发现 ${preview.sessionFilesToChange} 个旧会话可以迁移` : '发现旧会话信息可以迁移'}</h3>
                <p className="sessions-muted">点击下方按钮后会先创建恢复点，再完成迁移。</p>
              </>
            ) : (
              <>
                <h3>旧会话已经在同一个列表中</h3>
                <p className="sessions-muted">目前不需要进行任何操作。</p>
              </>
            )}
            {preview.warnings.map((warning) => (
              <p key={warning} className="sessions-warning">
                {warning}
              </p>
            ))}
            {facts.risky && facts.changes > 0 && (
              <label className="sessions-ack">
                <input type="checkbox" checked={acknowledged} onChange={(event) => setAcknowledged(event.target.checked)} />
                <span>
                  <strong>
                    {preview.sourceProviders.length > 1
                      ? `我确认把 ${preview.sourceProviders.length} 组旧会话合并到统一列表`
                      : `我了解其中有 ${preview.encryptedContentFiles} 个加密会话`}
                  </strong>
                  <span className="sessions-muted">
                    {preview.sourceProviders.length > 1
                      ? '迁移只统一本机列表，不会合并账号；如有需要可用恢复点还原。'
                      : '对话会重新显示，但加密内容不一定能在另一个连接中继续使用。'}
                  </span>
                </span>
              </label>
            )}
            <div className="sessions-actions">
              <button type="button" className="button secondary" {...workControl(busy === 'preview', { waiting: busy !== null })} onClick={() => void check()}>
                {busy === 'preview' ? '正在检查旧会话…' : '重新检查'}
              </button>
              <button
                type="button"
                className="button primary"
                {...workControl(busy === 'migrate', {
                  waiting: busy !== null,
                  unavailable: !canMigrate(preview, acknowledged, false),
                })}
                onClick={() => void migrate()}
              >
                {busy === 'migrate' ? '正在创建恢复点并迁移…' : facts.changes > 0 ? '一键迁移旧会话' : '无需迁移'}
              </button>
            </div>
          </>
        )}
      </section>

      <details className="panel sessions-details">
        <summary>
          <strong>查看技术详情</strong>
          <span className="sessions-muted">数据目录、扫描范围和变更记录</span>
        </summary>
        <dl className="sessions-facts">
          <dt>当前 Codex 模式</dt>
          <dd>
            {codexStatus ? (MODE_LABELS[codexStatus.mode] ?? '未配置') : '未配置'} · {codexStatus?.detail || '尚未读取运行状态'}
          </dd>
          <dt>Codex 数据目录</dt>
          <dd>
            {codexDirectory ? codexDirectory.path : '正在读取…'}
            {codexDirectory && ` · ${DIRECTORY_SOURCES[codexDirectory.source] ?? '默认目录'}`}
          </dd>
          <dt>迁移目标</dt>
          <dd>统一会话列表 · 内部 Provider：custom</dd>
          {preview && facts && (
            <>
              <dt>会话文件</dt>
              <dd>{`${preview.sessionFilesToChange} / ${preview.sessionFilesScanned} · ${preview.sessionMetaRecordsToChange} 条元数据`}</dd>
              <dt>本地索引</dt>
              <dd>{`${preview.sqliteDatabasesScanned} · ${preview.sqliteRowsToChange} 行需调整`}</dd>
              <dt>工作区状态</dt>
              <dd>{`${preview.globalStateWillChange ? '需要修复' : '已一致'} · 路径和列表状态`}</dd>
              <dt>预计变更</dt>
              <dd>{`${facts.changes} · 执行前再次核对`}</dd>
            </>
          )}
        </dl>
        {preview ? (
          preview.sourceProviders.length > 0 && (
            <div className="sessions-sources">
              <strong>发现的原归属</strong>{' '}
              <span className="sessions-muted">{`${preview.sourceProviders.reduce((sum, item) => sum + item.sessionMetaRecords + item.sqliteRows, 0)} 条跨存储层记录`}</span>
              <ul>
                {preview.sourceProviders.map((item) => (
                  <li key={item.provider}>
                    <code>{item.provider}</code> <span className="sessions-muted">{`JSONL ${item.sessionMetaRecords} · SQLite ${item.sqliteRows}`}</span>
                  </li>
                ))}
              </ul>
            </div>
          )
        ) : (
          <p className="sessions-muted">检查旧会话后，这里会显示扫描文件、来源和预计变更。</p>
        )}
        <ul className="sessions-guarantees">
          <li>扫描结果已绑定内容指纹，过期预览不能写入</li>
          <li>auth.json 已排除，不读取、不写入也不备份</li>
          <li>JSONL 保留修改时间，SQLite 使用事务并支持精确恢复</li>
        </ul>
      </details>

      <section className="panel sessions-recovery" data-testid="recovery-points">
        <div className="panel-heading">
          <div>
            <p className="eyebrow">RECOVERY</p>
            <h2>会话迁移恢复点</h2>
            <p className="sessions-muted">迁移前自动创建；如果结果不符合预期，可以精确恢复</p>
          </div>
          <span className="chip">{`${backups.length} / 5`}</span>
        </div>
        {backups.length === 0 ? (
          <div className="sessions-empty">
            <strong>还没有恢复点</strong>
            <p className="sessions-muted">第一次实际迁移前会自动创建，不需要手动准备。</p>
          </div>
        ) : (
          <ul className="sessions-backups">
            {backups.map((backup) => (
              <li key={backup.id}>
                <ShieldCheck size={16} />
                <div>
                  <strong>{`迁移到 ${historyProviderLabel(backup.targetProvider)}`}</strong>
                  <span className="sessions-muted">{`${formatDateTime(backup.createdAt)} · ${backup.sessionFiles} 个文件 · ${backup.sessionMetaRecords + backup.sqliteRows} 条记录`}</span>
                </div>
                <button
                  type="button"
                  className="button secondary compact"
                  {...workControl(restoring === backup.id, { waiting: busy !== null })}
                  onClick={() => void restore(backup.id)}
                >
                  恢复
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
