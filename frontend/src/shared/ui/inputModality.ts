// Whether the user's last input was a key press or a pointer: a focus that follows a key press is
// shown with its ring and scrolled fully into view, one that follows a click is left as it is.
let keyboard = false;
let watching = false;

/** Starts following the user's input for the page's lifetime (once; later calls do nothing). */
export function watchInputModality() {
  if (watching) return;
  watching = true;
  window.addEventListener('keydown', () => (keyboard = true), true);
  window.addEventListener('pointerdown', () => (keyboard = false), true);
}

export const lastInputWasKeyboard = () => keyboard;
