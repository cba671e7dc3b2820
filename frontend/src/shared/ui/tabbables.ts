// The controls that Tab reaches, in the order it reaches them (document order; the page sets no
// positive tab index): shown, enabled, not inert, and not taken out of the order with a tab index of
// -1, as the options of a choice group other than its one stop are.
const CANDIDATES =
  'a[href], button, input:not([type=hidden]), select, textarea, summary, [tabindex], [contenteditable]:not([contenteditable=false])';

/** Whether Tab can reach `el`. */
export function isTabbable(el: Element): el is HTMLElement {
  return (
    el instanceof HTMLElement &&
    el.matches(CANDIDATES) &&
    el.tabIndex >= 0 &&
    !el.matches(':disabled') &&
    !el.closest('[inert]') &&
    el.getClientRects().length > 0 &&
    getComputedStyle(el).visibility !== 'hidden'
  );
}

export function tabbables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(isTabbable);
}
