// The heading of the connection dialogs: an eyebrow, the title and a close button that waits while the
// dialog is locked.
import { X } from 'lucide-react';

export function ConnectionDialogHeader({
  eyebrow,
  title,
  onClose,
  locked,
}: {
  eyebrow: string;
  title: string;
  onClose: () => void;
  locked: boolean;
}) {
  return (
    <header className="dialog-header">
      <div>
        <p className="eyebrow">{eyebrow}</p>
        <h2>{title}</h2>
      </div>
      <button type="button" className="icon-button" aria-label="关闭" title="关闭" onClick={onClose} disabled={locked}>
        <X size={18} />
      </button>
    </header>
  );
}
