// A modal panel over a dimmed backdrop. Escape (unless `escape` is false) and the backdrop close it
// unless `locked`.
import { useEffect, type ReactNode } from 'react';

export function Dialog({
  label,
  onClose,
  locked = false,
  escape = true,
  children,
  className = '',
}: {
  label: string;
  onClose: () => void;
  locked?: boolean;
  escape?: boolean;
  children: ReactNode;
  className?: string;
}) {
  useEffect(() => {
    if (!escape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !locked) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [escape, locked, onClose]);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !locked) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={label} className={`dialog ${className}`}>
        {children}
      </div>
    </div>
  );
}
