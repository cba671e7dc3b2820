import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { APPEARANCE_CHANGE_EVENT } from './appearance';
import { useAppearance } from './useAppearance';

/**
 * A shell like the real one: the display mode the page chooses switches the GTK theme's dark
 * variant, which the page hears back through its dark media query.
 */
function darkVariantShell(systemDark: boolean) {
  let dark = systemDark;
  let choice = 'system';
  const listeners = new Set<() => void>();
  const notify = () => queueMicrotask(() => listeners.forEach((listener) => listener()));
  const media = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => media) as unknown as typeof window.matchMedia;
  const bridge = {
    label: 'main',
    invoke: () => Promise.resolve(null),
    listen: () => () => {},
    openUrl: () => Promise.resolve(null),
    colorScheme: (chosen: string) => {
      choice = chosen;
      const next = choice === 'system' ? systemDark : choice === 'dark';
      if (next === dark) return;
      dark = next;
      // The setting reaches the page after the call that made it, as WebKit's notice does.
      notify();
    },
  };
  Object.defineProperty(window, '__ORVANE__', { value: bridge, configurable: true });
  return {
    /** The desktop's own mode changes; a page that follows the system hears it. */
    systemChanges(nowDark: boolean) {
      systemDark = nowDark;
      if (choice !== 'system' || dark === nowDark) return;
      dark = nowDark;
      notify();
    },
  };
}

describe('useAppearance', () => {
  let announced: number;
  const count = () => (announced += 1);
  beforeEach(() => {
    localStorage.clear();
    announced = 0;
    window.addEventListener(APPEARANCE_CHANGE_EVENT, count);
  });
  afterEach(() => {
    window.removeEventListener(APPEARANCE_CHANGE_EVENT, count);
    delete (window as { __ORVANE__?: unknown }).__ORVANE__;
  });

  it.each([
    { systemDark: false, choices: ['dark', 'light', 'dark', 'system'] as const },
    { systemDark: true, choices: ['light', 'system', 'dark', 'light'] as const },
  ])('announces each display mode the owner chooses once (system dark: $systemDark)', async ({ systemDark, choices }) => {
    darkVariantShell(systemDark);
    const { result } = renderHook(() => useAppearance({ owner: true }));
    await act(async () => {});
    for (const theme of choices) {
      announced = 0;
      await act(async () => result.current.setAppearance({ theme }));
      // Let the dark variant's notice come back and any effect it causes run.
      await act(async () => {});
      expect(announced, theme).toBe(1);
      expect(localStorage.getItem('zelk-theme')).toBe(theme);
      const dark = theme === 'dark' || (theme === 'system' && systemDark);
      expect(document.documentElement.dataset.theme, theme).toBe(dark ? 'dark' : 'light');
    }
  });

  it('follows a change of the system mode without announcing a change of the stored appearance', async () => {
    const shell = darkVariantShell(false);
    const { result } = renderHook(() => useAppearance({ owner: true }));
    await act(async () => {});
    expect(result.current.appearance.theme).toBe('system');
    announced = 0;
    await act(async () => shell.systemChanges(true));
    await act(async () => {});
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(announced).toBe(0);
  });
});
