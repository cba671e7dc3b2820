// A control busy with its own work stays in the page's focus order instead of being disabled: a
// disabled control loses the keyboard focus at once (the next Enter goes nowhere and Tab starts over
// from where it was), and WebKitGTK stops drawing the ring of a field it keeps the caret in. It says
// that it is unavailable, and the page ignores its presses until the work is done. A control waiting
// for work elsewhere in its view stays in the focus order too: when the focus lands on it meanwhile
// (the nearest control after one that went away with the work's answer), it is not thrown on again.
// `workControl` is the one rule for a control that starts work; ESLint's `orvane/work-keeps-focus`
// refuses such a control that decides `disabled` by hand.

type UnavailableProps = { 'aria-disabled'?: true; 'aria-busy'?: true };

/** Marks a button as busy (unavailable, but keeping the focus) while `busy`. */
export function busyProps(busy: boolean): UnavailableProps {
  return busy ? { 'aria-disabled': true, 'aria-busy': true } : {};
}

/** Marks a control as unavailable, but keeping its place in the focus order, while other work runs. */
export function waitingProps(waiting: boolean): UnavailableProps {
  return waiting ? { 'aria-disabled': true } : {};
}

/**
 * The state of a control that starts work: busy while `own` (its own work runs), whatever else holds;
 * otherwise disabled when it has nothing to do (`unavailable`), and unavailable but reachable while
 * other work of its view runs (`waiting`).
 */
export function workControl(
  own: boolean,
  { waiting = false, unavailable = false }: { waiting?: boolean; unavailable?: boolean } = {},
): UnavailableProps & { disabled?: true } {
  if (own) return busyProps(true);
  if (unavailable) return { disabled: true };
  return waitingProps(waiting);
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
