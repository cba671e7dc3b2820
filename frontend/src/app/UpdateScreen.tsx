// The mandatory-update screen. Each new combination of minimum version, latest version and
// enforcement time starts one update attempt; this build has no release channel, so the attempt
// ends in the manual-download state.
import { Download, RefreshCw, ShieldAlert } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { DesktopUpdateStatus } from '../shared/api/types';
import { errorText } from '../shared/format';
import { BrandMark } from '../shared/ui/BrandMark';
import { useNotify } from '../shared/ui/Notices';

const NO_CHANNEL = '当前安装包没有配置正式更新通道，请使用手动下载';

export function UpdateScreen({ policy }: { policy: DesktopUpdateStatus }) {
  const notify = useNotify();
  const [attempt, setAttempt] = useState<{ running: boolean; failure: string | null }>({ running: true, failure: null });
  const combination = `${policy.minimumSupportedVersion}\n${policy.latestVersion}\n${policy.enforceAfter}`;

  const tryUpdate = useCallback(async () => {
    setAttempt({ running: true, failure: null });
    try {
      const channel = await desktopApi.releaseChannelStatus();
      // Even a configured channel has no updater behind it in this build.
      void channel;
      setAttempt({ running: false, failure: NO_CHANNEL });
    } catch (error) {
      setAttempt({ running: false, failure: errorText(error) });
    }
  }, []);

  useEffect(() => {
    void tryUpdate();
  }, [combination, tryUpdate]);

  const reason = policy.reason.trim() || '当前版本已停止使用，完成更新后会自动重新打开。';
  const openManual = () =>
    desktopApi.openExternal(policy.manualDownloadUrl).catch((error) => notify('error', '无法打开链接', errorText(error)));

  return (
    <main className="gate-screen" data-phase="update">
      <section className="gate-card update-card">
        <BrandMark size={48} />
        <p className="eyebrow">SECURITY UPDATE</p>
        <h1>需要更新 Orvane</h1>
        <p className="gate-text">{reason}</p>
        <dl className="version-grid">
          <div>
            <dt>当前版本</dt>
            <dd>{policy.currentVersion || '未知'}</dd>
          </div>
          <div>
            <dt>最低版本</dt>
            <dd>{policy.minimumSupportedVersion}</dd>
          </div>
        </dl>
        <div className="update-progress" data-testid="update-progress">
          {attempt.running ? (
            <p className="progress-line">
              <span className="spinner small" /> 正在检查签名更新
            </p>
          ) : (
            <div className="update-failed">
              <ShieldAlert size={18} />
              <div>
                <strong>自动更新未完成</strong>
                <p>{attempt.failure}</p>
              </div>
            </div>
          )}
        </div>
        {!attempt.running && (
          <div className="gate-actions">
            <button type="button" className="button secondary" onClick={() => void tryUpdate()}>
              <RefreshCw size={16} /> 重试更新
            </button>
            {policy.manualDownloadUrl && (
              <button type="button" className="button primary" onClick={() => void openManual()}>
                <Download size={16} /> 手动下载
              </button>
            )}
          </div>
        )}
      </section>
    </main>
  );
}
