import type { ReactNode } from 'react';

export function SettingRow({
  title,
  detail,
  compact = false,
  children,
}: {
  title: string;
  detail: string;
  compact?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className={compact ? 'setting-row compact-row' : 'setting-row'}>
      <div className="setting-text">
        <strong>{title}</strong>
        <span>{detail}</span>
      </div>
      {children}
    </div>
  );
}

/** One command of the settings view at a time: its name while it runs, and the runner. */
export interface SettingsRun {
  running: string | null;
  run: (name: string, work: () => Promise<void>) => Promise<void>;
}
