// Settings: the account, the connection to the server, the appearance, the tools' configuration
// directories, imports, sessions, diagnostics and the service's pages, and signing out.
import { Check, LogOut } from 'lucide-react';
import { useCallback, useState } from 'react';
import { avatarInitials } from '../../shared/format';
import {
  BUILT_IN_THEMES,
  CONTROL_STYLES,
  DISPLAY_MODES,
  FONT_SCALES,
  SURFACE_STYLES,
} from '../../shared/preferences/themes';
import type { Appearance } from '../../shared/preferences/appearance';
import { useShell } from '../../shared/shell';
import { busyProps } from '../../shared/ui/busy';
import { useRadioGroup } from '../../shared/ui/useRadioGroup';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { AboutPanel } from './AboutPanel';
import { ConfigDirectoriesPanel } from './ConfigDirectoriesPanel';
import { ConnectionPanel } from './ConnectionPanel';
import { ImportsPanel } from './ImportsPanel';
import { SettingRow, type SettingsRun } from './SettingRow';
import './settings.css';

function Choices<K extends keyof Appearance>({
  name,
  label,
  value,
  options,
  onChange,
  render,
}: {
  name: K;
  label: string;
  value: Appearance[K];
  options: readonly { id: Appearance[K]; label: string }[];
  onChange: (change: Partial<Appearance>) => void;
  render?: (option: { id: Appearance[K]; label: string }) => React.ReactNode;
}) {
  const radios = useRadioGroup(options, value, (id) => onChange({ [name]: id } as Partial<Appearance>));
  return (
    <div className="segmented" {...radios.group(label)} data-setting={name}>
      {options.map((option, index) => (
        <button
          type="button"
          {...radios.radio(index)}
          key={option.id}
          data-value={option.id}
          className={option.id === value ? 'segment active' : 'segment'}
        >
          {render ? render(option) : option.label}
        </button>
      ))}
    </div>
  );
}

export function SettingsView() {
  const { snapshot, appearance, setAppearance, themePacks, signOut, signingOut } = useShell();
  const account = snapshot.account;
  const [running, setRunning] = useState<string | null>(null);
  const run = useCallback<SettingsRun['run']>(async (name, work) => {
    setRunning(name);
    try {
      await work();
    } finally {
      setRunning(null);
    }
  }, []);
  const colourThemes = [
    ...BUILT_IN_THEMES.map((t) => ({ id: t.id as string, label: t.name, preview: t.preview as readonly string[] })),
    ...themePacks.map((p) => ({ id: p.id, label: p.name, preview: p.preview as readonly string[] })),
  ];
  return (
    <>
      <ViewHeader eyebrow="SETTINGS" title="设置" subtitle="管理账户、外观和客户端信息。" />
      <section className="panel profile-panel">
        <span className="avatar large">{avatarInitials(account.username)}</span>
        <div>
          <strong className="clip" title={account.username}>
            {account.username}
          </strong>
          <span className="clip" title={account.email}>
            {account.email}
          </span>
        </div>
        <span className="tag profile-plan" title={account.planLabel}>
          <span className="clip">{account.planLabel}</span>
        </span>
      </section>

      <ConnectionPanel running={running} run={run} />

      <section className="panel">
        <div className="panel-heading">
          <h2>外观</h2>
        </div>
        <SettingRow title="显示模式" detail="选择明暗外观">
          <Choices name="theme" label="显示模式" value={appearance.theme} options={DISPLAY_MODES} onChange={setAppearance} />
        </SettingRow>
        <SettingRow title="文字大小" detail="调整整个界面的文字大小">
          <Choices
            name="fontScale"
            label="文字大小"
            value={appearance.fontScale}
            options={FONT_SCALES}
            onChange={setAppearance}
            render={(option) => {
              const scale = FONT_SCALES.find((s) => s.id === option.id)!;
              return (
                <span className="scale-choice">
                  <span className="scale-sample" style={{ fontSize: `${scale.percent / 100}em` }}>
                    Aa
                  </span>
                  {scale.label} {scale.percent}%
                </span>
              );
            }}
          />
        </SettingRow>
        <SettingRow title="色彩主题" detail="背景、按钮和强调色使用同一组柔和色调">
          <Choices
            name="colorTheme"
            label="色彩主题"
            value={appearance.colorTheme}
            options={colourThemes}
            onChange={setAppearance}
            render={(option) => {
              const theme = colourThemes.find((t) => t.id === option.id)!;
              return (
                <span className="theme-choice">
                  <span className="swatches" aria-hidden>
                    {theme.preview.map((colour, i) => (
                      <span key={i} style={{ background: colour }} />
                    ))}
                  </span>
                  {theme.label}
                  {theme.id === appearance.colorTheme && <Check size={14} />}
                </span>
              );
            }}
          />
        </SettingRow>
        <SettingRow title="背景质感" detail="切换页面表面的层次与透明度">
          <Choices name="surfaceStyle" label="背景质感" value={appearance.surfaceStyle} options={SURFACE_STYLES} onChange={setAppearance} />
        </SettingRow>
        <SettingRow title="按键造型" detail="统一主要操作和筛选控件的圆角">
          <Choices name="controlStyle" label="按键造型" value={appearance.controlStyle} options={CONTROL_STYLES} onChange={setAppearance} />
        </SettingRow>
      </section>

      <ConfigDirectoriesPanel running={running} run={run} />
      <ImportsPanel running={running} run={run} />
      <AboutPanel running={running} run={run} />

      <section className="panel signout-panel">
        <button type="button" className="button danger" onClick={() => void signOut()} {...busyProps(signingOut)}>
          <LogOut size={16} /> 退出登录
        </button>
        <p>退出登录不会移除已经写入 Codex 或 Claude Code 的配置。</p>
      </section>
    </>
  );
}
