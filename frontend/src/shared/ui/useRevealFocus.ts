// A control reached with the keyboard is scrolled fully into view, its ring included. The web view
// scrolls a focused control only until its box touches the edge of the scrolling area, which leaves
// the ring (and at the top the field's border) under the edge: at the window's smallest size the
// fields low in a view sat half under the title bar or below the window.
import { useEffect } from 'react';
import { lastInputWasKeyboard, watchInputModality } from './inputModality';

/** Room kept around a focused control: its ring (up to 4 px) and a little air. */
export const FOCUS_MARGIN = 8;

const scrolls = (style: CSSStyleDeclaration) => /(auto|scroll)/.test(style.overflowY);

/** Scrolls every scrolling area around `control` so that the control and `margin` around it show. */
export function revealControl(control: Element, margin = FOCUS_MARGIN) {
  for (let box = control.parentElement; box; box = box.parentElement) {
    if (box.scrollHeight <= box.clientHeight || !scrolls(getComputedStyle(box))) continue;
    const area = box.getBoundingClientRect();
    const top = area.top + box.clientTop;
    const bottom = top + box.clientHeight;
    const rect = control.getBoundingClientRect();
    // A control taller than the area shows from its top.
    if (rect.top - margin < top || rect.height + 2 * margin > box.clientHeight) {
      box.scrollTop -= top - (rect.top - margin);
    } else if (rect.bottom + margin > bottom) {
      box.scrollTop += rect.bottom + margin - bottom;
    }
  }
}

export function useRevealFocus() {
  useEffect(() => {
    watchInputModality();
    let frame = 0;
    const onFocusIn = (event: FocusEvent) => {
      const control = event.target;
      // Only where the keyboard moved the focus: a click already shows what it clicked.
      if (!lastInputWasKeyboard() || !(control instanceof Element)) return;
      // After the web view's own scroll, which follows the focus event.
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (document.activeElement === control) revealControl(control);
      });
    };
    document.addEventListener('focusin', onFocusIn);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('focusin', onFocusIn);
    };
  }, []);
}
