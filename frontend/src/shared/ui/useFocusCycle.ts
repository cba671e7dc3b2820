// Tab past the last control of the window comes back to the first, and Shift+Tab before the first
// goes to the last. The web view is the window's only widget: letting the focus leave the page
// gives it to the view itself, a stop that shows nothing and takes one more key press to get back.
import { useEffect } from 'react';
import { isTabKey } from './keys';
import { tabbables } from './tabbables';

const follows = (a: Node, b: Node) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);

export function useFocusCycle() {
  useEffect(() => {
    // On the window, so that an open dialog, which keeps Tab among its own controls, answers first.
    const onKey = (event: KeyboardEvent) => {
      if (!isTabKey(event) || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const active = document.activeElement;
      if (!active || active === document.body) return;
      const controls = tabbables(document);
      if (controls.length === 0) return;
      if (event.shiftKey ? !controls.some((c) => follows(c, active)) : !controls.some((c) => follows(active, c))) {
        event.preventDefault();
        (event.shiftKey ? controls[controls.length - 1] : controls[0]).focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
