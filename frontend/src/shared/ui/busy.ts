// A control busy with its own work stays in the page's focus order instead of being disabled: a
// disabled control loses the keyboard focus at once (the next Enter goes nowhere and Tab starts over
// from where it was), and WebKitGTK stops drawing the ring of a field it keeps the caret in. It says
// that it is unavailable, and the page ignores its presses until the work is done.

/** Marks a button as busy (unavailable, but keeping the focus) while `busy`. */
export function busyProps(busy: boolean): { 'aria-disabled'?: true; 'aria-busy'?: true } {
  return busy ? { 'aria-disabled': true, 'aria-busy': true } : {};
}

/** Presses of a control marked unavailable do nothing, whichever way they come (pointer, Enter, Space, a form's Enter). */
export function ignorePressesOfUnavailableControls(target: Window = window): () => void {
  const onClick = (event: MouseEvent) => {
    const control = event.target instanceof Element ? event.target.closest('[aria-disabled="true"]') : null;
    if (!control) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  target.addEventListener('click', onClick, true);
  return () => target.removeEventListener('click', onClick, true);
}
