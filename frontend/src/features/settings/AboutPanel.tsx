// "会话与存储" and "关于": the session view, the diagnostics export, the server's own pages, the
// version and the automatic-update preference.
import { ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import { useCommand } from '../../shared/api/useCommand';
import { errorText } from '../../shared/format';
import { automaticUpdatesEnabled, setAutomaticUpdates } from '../../shared/preferences/storage';
import { useShell } from '../../shared/shell';
import { trimTrailingSlashes } from '../../shared/url';
import { workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import { SettingRow, type SettingsRun } from './SettingRow';

const SERVER_PAGES = [
  { title: '购买与充值', detail: '在当前服务器完成购买', path: '/purchase' },
  { title: '兑换码', detail: '打开当前服务器的兑换页面', path: '/redeem' },
  { title: '编辑个人资料', detail: '账号资料与安全设置', path: '/profile' },
  { title: '服务器 API Key', detail: '网页创建的 Key 会自动出现在桌面端连接列表', path: '/keys' },
] as const;

export function AboutPanel({ running, run }: SettingsRun) {
  const { snapshot, openView } = useShell();
  const notify = useNotify();
  const [version, setVersion] = useState<string | null>(null);
  const [autoUpdate, setAutoUpdate] = useState(automaticUpdatesEnabled);
  const [updateStatus, setUpdateStatus] = useState<string | null>(null);

  useCommand(() => desktopApi.releaseChannelStatus(), [], {
    onAnswer: (status) => setVersion(status.currentVersion),
    onFailure: () => setVersion('unknown'),
  });

  const exportDiagnostics = () =>
    run('diagnostics', async () => {
      try {
        const result = await desktopApi.exportDiagnostics();
        notify('success', '脱敏诊断已导出', `${result.fileName} 已保存到 ${result.path}`);
      } catch (error) {
        notify('error', '诊断导出失败', errorText(error));
      }
    });

  const openPage = (path: string) => {
    const url = `${trimTrailingSlashes(snapshot.serverUrl)}${path}`;
    desktopApi.openExternal(url).catch((error) => notify('error', '无法打开链接', errorText(error)));
  };

  const toggleAutoUpdate = () => {
    const next = !autoUpdate;
    setAutomaticUpdates(next);
    setAutoUpdate(next);
    setUpdateStatus(next ? '已开启自动覆盖安装' : '已关闭自动更新');
  };

  return (
    <>
      <section className="panel">
        <div className="panel-heading">
          <h2>会话与存储</h2>
        </div>
        <SettingRow compact title="会话管理" detail="找回切换连接后看不到的旧对话，管理归档、删除和安全缓存。">
          <button type="button" className="button secondary" onClick={() => openView('migration')}>
            打开
          </button>
        </SettingRow>
      </section>

      <section className="panel" data-testid="about">
        <div className="panel-heading">
          <h2>关于</h2>
        </div>
        <SettingRow compact title="导出脱敏诊断" detail="生成故障排查文件">
          <button
            type="button"
            className="button secondary"
            {...workControl(running === 'diagnostics', { waiting: running !== null })}
            onClick={() => void exportDiagnostics()}
          >
            {running === 'diagnostics' ? '导出中…' : 'JSON'}
          </button>
        </SettingRow>
        {SERVER_PAGES.map((page) => (
          <button key={page.path} type="button" className="setting-row compact-row link-row" onClick={() => openPage(page.path)}>
            <span className="setting-text">
              <strong>{page.title}</strong>
              <span>{page.detail}</span>
            </span>
            <ChevronRight size={16} />
          </button>
        ))}
        <SettingRow compact title="Orvane" detail={`版本 ${version ?? '…'} · 正式签名构建后启用更新`}>
          <button type="button" className="button secondary" disabled>
            检查更新
          </button>
        </SettingRow>
        <SettingRow compact title="自动更新" detail="启动时检查，签名校验通过后覆盖安装并重新打开">
          <button
            type="button"
            role="switch"
            className="switch"
            aria-label="自动更新"
            aria-checked={autoUpdate}
            onClick={toggleAutoUpdate}
          />
        </SettingRow>
        {updateStatus && <p className="setting-status">{updateStatus}</p>}
      </section>
    </>
  );
}
