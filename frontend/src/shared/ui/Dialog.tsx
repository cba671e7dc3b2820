// A modal panel over a dimmed backdrop. Escape (unless `escape` is false) and the backdrop close it
// unless `locked`.
import { motion } from 'framer-motion';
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
    <motion.div
      className="dialog-backdrop"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !locked) onClose();
      }}
    >
      <motion.div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`dialog ${className}`}
        initial={{ opacity: 0, y: 12, scale: 0.98 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ duration: 0.18 }}
      >
        {children}
      </motion.div>
    </motion.div>
  );
}
