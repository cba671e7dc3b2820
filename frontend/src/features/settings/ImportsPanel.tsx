// "导入现有配置": a read-only scan for configurations of this server elsewhere, and importing one.
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ImportCandidatePreview, ImportPreview } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { workControl } from '../../shared/ui/busy';
import { toolInfo } from '../../shared/tools';
import { useNotify } from '../../shared/ui/Notices';
import type { SettingsRun } from './SettingRow';

const SOURCE_KINDS: Record<string, string> = { cc_switch: 'CC Switch', codex_plus_plus: 'Codex++' };
const STRATEGIES: Record<string, string> = { reuse_existing: '复用现有 Key', create_managed: '创建托管 Key' };

function initialGroup(candidate: ImportCandidatePreview): number | null {
  const matched = candidate.compatibleGroups.find((g) => g.id === candidate.matchedGroupId);
  return (matched ?? candidate.compatibleGroups[0])?.id ?? null;
}

export function ImportsPanel({ running, run }: SettingsRun) {
  const { replaceSnapshot } = useShell();
  const notify = useNotify();
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [chosen, setChosen] = useState<Record<string, number>>({});

  // The scan after an import stays quiet about an empty result: the import's own notice says what happened.
  const scan = async (quiet = false) => {
    try {
      const next = await desktopApi.previewConnectionImports();
      setPreview(next);
      setChosen({});
      if (next.candidates.length === 0 && !quiet) {
        notify('success', '没有可导入的托管配置', next.warnings[0] ?? '未在 Live 配置或 CC Switch 中发现当前服务器的候选项');
      }
    } catch (error) {
      notify('error', '配置导入扫描失败', errorText(error));
    }
  };

  const importCandidate = (candidate: ImportCandidatePreview, groupId: number) =>
    run(`import:${candidate.id}`, async () => {
      try {
        replaceSnapshot(
          await desktopApi.importConnectionCandidate({ candidateId: candidate.id, groupId, name: candidate.sourceName }),
        );
      } catch (error) {
        notify('error', '导入连接失败', errorText(error));
        return;
      }
      await scan(true);
      notify(
        'success',
        '连接已导入',
        candidate.keyStrategy === 'reuse_existing' ? '已复用现有远端 Key；原配置和远端记录均未修改' : '已新建桌面端托管 Key；原配置未修改',
      );
    });

  return (
    <section className="panel" data-testid="imports">
      <div className="panel-heading">
        <div>
          <h2>导入现有配置</h2>
          <p>CC Switch / Codex++ / 手工服务配置</p>
        </div>
      </div>
      <div className="setting-row compact-row">
        <div className="setting-text">
          <span>检测可导入的现有连接。</span>
        </div>
        <button
          type="button"
          className="button secondary"
          {...workControl(running === 'scan', { waiting: running !== null })}
          onClick={() => void run('scan', () => scan())}
        >
          {running === 'scan' ? '扫描中…' : '扫描预览'}
        </button>
      </div>
      {preview && preview.warnings.length > 0 && (
        <ul className="import-warnings">
          {preview.warnings.map((warning, i) => (
            <li key={i}>{warning}</li>
          ))}
        </ul>
      )}
      {preview && preview.candidates.length === 0 && <p className="muted">未发现属于当前服务器的可导入配置。</p>}
      {preview?.candidates.map((candidate) => {
        const fixed = candidate.keyStrategy === 'reuse_existing' || candidate.keyStrategy === 'remote_unavailable';
        const groupId = fixed ? initialGroup(candidate) : (chosen[candidate.id] ?? initialGroup(candidate));
        const importable =
          candidate.keyStrategy !== 'remote_unavailable' &&
          groupId !== null &&
          candidate.compatibleGroups.length > 0;
        return (
          <article key={candidate.id} className="import-candidate" data-candidate={candidate.id}>
            <header>
              <div>
                <strong>{candidate.sourceName}</strong>
                <span>
                  {SOURCE_KINDS[candidate.sourceKind] ?? '当前 Live 配置'} · {toolInfo(candidate.provider).name}
                </span>
              </div>
              <span className={candidate.keyStrategy === 'remote_unavailable' ? 'tag warning' : 'tag accent'}>
                {STRATEGIES[candidate.keyStrategy] ?? '远端 Key 不可用'}
              </span>
            </header>
            <dl>
              <dt>来源</dt>
              <dd>{candidate.sourcePath}</dd>
              <dt>Endpoint</dt>
              <dd>{candidate.endpoint}</dd>
              <dt>Key</dt>
              <dd>{candidate.keyHint}</dd>
              <dt>目标 Group</dt>
              <dd>
                <select
                  aria-label="目标 Group"
                  value={groupId ?? ''}
                  disabled={fixed || running !== null || candidate.compatibleGroups.length === 0}
                  onChange={(e) => setChosen((current) => ({ ...current, [candidate.id]: Number(e.target.value) }))}
                >
                  {candidate.compatibleGroups.map((g) => (
                    <option key={g.id} value={g.id}>
                      {g.name}
                    </option>
                  ))}
                </select>
              </dd>
              <dt>会修改</dt>
              <dd>{candidate.willModify.join('；')}</dd>
              <dt>不会修改</dt>
              <dd>{candidate.willNotModify.join('；')}</dd>
            </dl>
            <footer>
              <button
                type="button"
                className="button primary"
                {...workControl(running === `import:${candidate.id}`, { waiting: running !== null, unavailable: !importable })}
                onClick={() => groupId !== null && void importCandidate(candidate, groupId)}
              >
                {running === `import:${candidate.id}` ? '导入中…' : '确认导入'}
              </button>
            </footer>
          </article>
        );
      })}
    </section>
  );
}
