// When the control that holds the keyboard focus leaves the page (a button that becomes the label
// "正在使用" once its work is done, a button shown only while there is something to do), the focus
// would fall to the page itself: nothing shows it, Enter does nothing and Tab starts over from the
// lost control's place. It moves to the nearest control instead: the next one after that place within
// the closest surrounding part of the page that has one, else the one before it, so the user sees
// where the keyboard is. An open dialog keeps it among its own controls.
import { useEffect } from 'react';
import { lastInputWasKeyboard, watchInputModality } from './inputModality';
import { isTabbable, tabbables } from './tabbables';

const follows = (a: Node, b: Node) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);

/** Where a removed node stood: its old parent and its old neighbours, as the removal record says. */
interface Place {
  parent: Node;
  next: Node | null;
  previous: Node | null;
}

/** The place of the outermost removal that took `lost` out of the page. */
function placeOf(records: MutationRecord[], lost: Element): Place | null {
  for (const record of records) {
    if (!record.target.isConnected) continue;
    for (const removed of record.removedNodes) {
      if (removed === lost || removed.contains(lost)) {
        return { parent: record.target, next: record.nextSibling, previous: record.previousSibling };
      }
    }
  }
  return null;
}

/** Whether `control` comes after the place where the removed node stood. */
function after(place: Place, control: Element): boolean {
  if (place.next?.isConnected && place.next.parentNode === place.parent) {
    return place.next === control || follows(place.next, control);
  }
  if (place.previous?.isConnected && place.previous.parentNode === place.parent) {
    return follows(place.previous, control) && !place.previous.contains(control);
  }
  // The place was the parent's only content: anything in the parent now, or after it, follows.
  return place.parent.contains(control) || follows(place.parent, control);
}

/**
 * The control nearest to the place: a control that held the lost one (a card that can be opened),
 * else the first control after the place in the closest enclosing element that has any, else the
 * last one before it there.
 */
function nearestControl(place: Place, scope: Element | null): HTMLElement | null {
  const top = scope ?? document.body;
  for (let box: Node | null = place.parent; box instanceof Element; box = box.parentNode) {
    if (box !== top && isTabbable(box)) return box;
    const controls = tabbables(box);
    if (controls.length > 0) return controls.find((c) => after(place, c)) ?? controls[controls.length - 1];
    if (box === top) break;
  }
  return null;
}

/** The innermost open dialog, which keeps the focus among its own controls. */
const openDialog = () => [...document.querySelectorAll<HTMLElement>('[role=dialog][aria-modal=true]')].at(-1) ?? null;

const inDialog = (el: Element) => el.closest('[role=dialog]') !== null;

export function useFocusRescue() {
  useEffect(() => {
    watchInputModality();
    let focused: Element | null = document.activeElement;
    // While the focus is in a dialog: the control it came from, and where that control stood if it
    // left the page meanwhile (an announcement marked read from its dialog leaves the unread list).
    let opener: { control: Element; place: Place | null } | null = null;
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (!inDialog(target)) opener = null;
      else if (focused && focused.isConnected && !inDialog(focused)) opener = { control: focused, place: null };
      focused = target;
    };
    const moveTo = (target: HTMLElement | null) => {
      // After a key press the control shows its ring, as one reached with Tab does. `focusVisible` is
      // not in every engine's FocusOptions yet; where it is missing the engine's own rule decides.
      target?.focus({ focusVisible: lastInputWasKeyboard() } as FocusOptions);
    };
    const observer = new MutationObserver((records) => {
      if (opener && !opener.place && !opener.control.isConnected) opener.place = placeOf(records, opener.control);
      const lost = focused;
      if (!lost) return;
      const active = document.activeElement;
      const dropped = !active || active === document.body || !active.isConnected;
      // A control that became disabled in its place (a page button at the last page) lost the focus
      // as surely as one that left the page, whether or not the engine still names it as focused.
      if (lost.isConnected) {
        if ((dropped || active === lost) && lost.matches(':disabled')) {
          focused = null;
          moveTo(nearestControl({ parent: lost.parentNode!, next: lost, previous: lost.previousSibling }, openDialog()));
        }
        return;
      }
      // Looked at once: the records of its removal are these.
      focused = null;
      if (!dropped) return;
      // The dialog went away with the control: the focus goes back to where it came from, or, when
      // that has gone too, next to where it stood.
      if (inDialog(lost)) {
        if (openDialog() || !opener) return;
        const { control, place } = opener;
        opener = null;
        if (control.isConnected && isTabbable(control)) moveTo(control);
        else if (place) moveTo(nearestControl(place, null));
        return;
      }
      const place = placeOf(records, lost);
      if (!place) return;
      const dialog = openDialog();
      if (dialog && !dialog.contains(place.parent)) return;
      moveTo(nearestControl(place, dialog));
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
    document.addEventListener('focusin', onFocusIn);
    return () => {
      observer.disconnect();
      document.removeEventListener('focusin', onFocusIn);
    };
  }, []);
}
