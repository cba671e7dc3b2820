// Keys as WebKitGTK reports them. On X11 Shift+Tab arrives as the ISO_Left_Tab keysym, which the page
// sees as `key: "Unidentified"` with `code: "Tab"`: a check of `key` alone never sees Shift+Tab there.

/** Tab or Shift+Tab, however the web view names the key. */
export function isTabKey(event: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
}
