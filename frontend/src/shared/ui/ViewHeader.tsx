import type { ReactNode } from 'react';

export function ViewHeader({
  eyebrow,
  title,
  subtitle,
  actions,
}: {
  eyebrow: string;
  title: string;
  subtitle: string;
  actions?: ReactNode;
}) {
  return (
    <header className="view-header">
      <div>
        <p className="eyebrow">{eyebrow}</p>
        <h1>{title}</h1>
        <p className="view-subtitle">{subtitle}</p>
      </div>
      {actions && <div className="view-header-actions">{actions}</div>}
    </header>
  );
}
