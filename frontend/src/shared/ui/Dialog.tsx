// A modal panel over a dimmed backdrop. Escape (unless `escape` is false) and the backdrop close it
// unless `locked`. It holds the keyboard while open: the focus moves in when it opens, Tab and
// Shift+Tab go round its own controls, Enter in one of its text fields presses its primary button
// (which takes the focus) when that is enabled, and the focus goes back to where it was when the
// dialog closes.
import { useEffect, useRef, type ReactNode } from 'react';
import { isTabKey } from './keys';
import { tabbables } from './tabbables';

const TEXT_FIELD = 'input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit]):not([type=reset])';

// Open dialogs, innermost last: only that one answers the keyboard.
const openDialogs: HTMLElement[] = [];

/** The control that takes the focus first: a text field or drop-down, else the first control, else the panel. */
function initialFocus(panel: HTMLElement): HTMLElement {
  const controls = tabbables(panel);
  return controls.find((el) => el.matches(`${TEXT_FIELD}, select, textarea`)) ?? controls[0] ?? panel;
}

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
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!escape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !locked && openDialogs.at(-1) === panelRef.current) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [escape, locked, onClose]);

  useEffect(() => {
    const panel = panelRef.current;
    if (!panel) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(panel);
    initialFocus(panel).focus();

    const onKey = (event: KeyboardEvent) => {
      if (openDialogs.at(-1) !== panel || event.defaultPrevented) return;
      if (isTabKey(event)) {
        const controls = tabbables(panel);
        if (controls.length === 0) {
          event.preventDefault();
          panel.focus();
          return;
        }
        const first = controls[0];
        const last = controls[controls.length - 1];
        const inside = panel.contains(document.activeElement);
        if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === panel)) {
          event.preventDefault();
          last.focus();
        } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
          event.preventDefault();
          first.focus();
        }
        return;
      }
      // Enter that ends an input method's composition (Chinese, for one) is not a submit.
      if (event.key !== 'Enter' || event.isComposing || event.keyCode === 229) return;
      const target = event.target;
      if (!(target instanceof HTMLElement) || !panel.contains(target) || !target.matches(`${TEXT_FIELD}, select`)) return;
      const primary = panel.querySelector<HTMLButtonElement>('.dialog-actions .button.primary');
      if (primary && !primary.disabled && primary.getAttribute('aria-disabled') !== 'true') {
        event.preventDefault();
        // The button takes the focus, as if it had been pressed: it shows its work running and keeps
        // the keyboard meanwhile, where the field may be disabled until the work is done.
        primary.focus();
        primary.click();
      }
    };
    // A click on the page behind or a notice must not leave the focus outside the open dialog.
    const onFocusIn = (event: FocusEvent) => {
      if (openDialogs.at(-1) !== panel) return;
      if (event.target instanceof Node && !panel.contains(event.target)) initialFocus(panel).focus();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      openDialogs.splice(openDialogs.indexOf(panel), 1);
      if (opener?.isConnected && openDialogs.length === 0) opener.focus();
    };
  }, []);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !locked) onClose();
      }}
    >
      <div ref={panelRef} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} className={`dialog ${className}`}>
        {children}
      </div>
    </div>
  );
}
