// "连接": the server this client talks to, the credential store, and starting at login.
import { useState } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import { useCommand } from '../../shared/api/useCommand';
import { errorText } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { workControl } from '../../shared/ui/busy';
import { SettingRow, type SettingsRun } from './SettingRow';

export function ConnectionPanel({ running, run }: SettingsRun) {
  const { snapshot } = useShell();
  const [launch, setLaunch] = useState<boolean | null>(null);
  const [status, setStatus] = useState<{ tone: 'ok' | 'error'; text: string } | null>(null);

  useCommand(() => desktopApi.launchOnStartup(), [], {
    onAnswer: setLaunch,
    onFailure: (error) => setStatus({ tone: 'error', text: errorText(error) }),
  });

  const toggle = () =>
    run('launch', async () => {
      try {
        const enabled = await desktopApi.setLaunchOnStartup(!launch);
        setLaunch(enabled);
        setStatus({ tone: 'ok', text: enabled ? '登录系统后将在后台常驻菜单栏' : '已关闭开机后台启动' });
      } catch (error) {
        setStatus({ tone: 'error', text: errorText(error) });
      }
    });

  return (
    <section className="panel" data-testid="settings-connection">
      <div className="panel-heading">
        <h2>连接</h2>
      </div>
      <SettingRow compact title="当前服务器" detail={snapshot.serverUrl}>
        <span className="tag accent">已连接</span>
      </SettingRow>
      <SettingRow compact title="本机凭证" detail="由系统管理">
        <span className="tag">已启用</span>
      </SettingRow>
      <SettingRow compact title="开机后台启动" detail="登录系统后只显示菜单栏图标，不弹出主窗口">
        <button
          type="button"
          role="switch"
          className="switch"
          aria-label="开机后台启动"
          aria-checked={launch === true}
          {...workControl(running === 'launch', { waiting: running !== null, unavailable: launch === null })}
          onClick={() => void toggle()}
        />
      </SettingRow>
      {status && (
        <p className={status.tone === 'error' ? 'setting-status error' : 'setting-status'} data-testid="launch-status">
          {status.text}
        </p>
      )}
    </section>
  );
}
