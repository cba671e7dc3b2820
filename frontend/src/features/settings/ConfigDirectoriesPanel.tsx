// "Provider 配置目录": where each tool's configuration is read and written, with save and reset.
import { Save } from 'lucide-react';
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { ConfigDirectoryInfo, Provider } from '../../shared/api/types';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import type { SettingsRun } from './SettingRow';

const SOURCES: Record<string, string> = { custom: '自定义目录', environment: '环境变量', default: '默认目录' };

export function ConfigDirectoriesPanel({ running, run }: SettingsRun) {
  const { configDirectories, replaceSnapshot } = useShell();
  const notify = useNotify();
  const [reloaded, setReloaded] = useState<ConfigDirectoryInfo[] | null>(null);
  const [drafts, setDrafts] = useState<Partial<Record<Provider, string>>>({});
  const directories = reloaded ?? configDirectories ?? [];

  const apply = (provider: Provider, path: string | null) =>
    run(`directory:${provider}:${path === null ? 'reset' : 'save'}`, async () => {
      try {
        replaceSnapshot(await desktopApi.setConfigDirectory(provider, path));
        setReloaded(await desktopApi.configDirectories());
        setDrafts((current) => ({ ...current, [provider]: undefined }));
        notify(
          'success',
          path === null ? '已恢复默认配置目录' : '自定义配置目录已保存',
          '后续检测、切换、备份和恢复都会使用这个目录',
        );
      } catch (error) {
        notify('error', '配置目录更新失败', errorText(error));
      }
    });

  return (
    <section className="panel" data-testid="config-directories">
      <div className="panel-heading">
        <h2>Provider 配置目录</h2>
      </div>
      {directories.map((directory) => {
        const draft = drafts[directory.provider] ?? directory.path;
        return (
          <div key={directory.provider} className="directory-row" data-provider={directory.provider}>
            <div className="directory-label">
              <strong>{directory.provider}</strong>
              <span className="tag">{SOURCES[directory.source] ?? directory.source}</span>
            </div>
            <input
              aria-label={`${directory.provider} 配置目录`}
              placeholder="请输入绝对路径"
              value={draft}
              readOnly={running !== null}
              onChange={(e) => setDrafts((current) => ({ ...current, [directory.provider]: e.target.value }))}
            />
            <button
              type="button"
              className="button secondary icon-only"
              title="保存配置目录"
              aria-label="保存配置目录"
              {...workControl(running === `directory:${directory.provider}:save`, {
                waiting: running !== null,
                unavailable: draft === directory.path,
              })}
              onClick={() => void apply(directory.provider, draft)}
            >
              <Save size={15} />
            </button>
            <button
              type="button"
              className="button ghost"
              {...workControl(running === `directory:${directory.provider}:reset`, {
                waiting: running !== null,
                unavailable: directory.source === 'default',
              })}
              onClick={() => void apply(directory.provider, null)}
            >
              恢复默认
            </button>
          </div>
        );
      })}
    </section>
  );
}
