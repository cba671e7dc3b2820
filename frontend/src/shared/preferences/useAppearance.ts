// The appearance as React state. The main window owns it (stores every change and announces it);
// the popover only follows. Both re-read it when another window changes local storage, so windows
// of the page stay in step.
import { useCallback, useEffect, useState } from 'react';
import { desktopApi } from '../api/desktopApi';
import {
  APPEARANCE_CHANGE_EVENT,
  applyAppearance,
  readAppearance,
  sameAppearance,
  THEME_PACKAGES_CHANGE_EVENT,
  writeAppearance,
  type Appearance,
} from './appearance';
import { APPEARANCE_KEYS, readKey, STORAGE_KEYS } from './storage';
import { readThemePacks, type ThemePack } from './themes';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

function loadPacks(): ThemePack[] {
  return readThemePacks(readKey(STORAGE_KEYS.themePackages));
}

export function useAppearance({ owner }: { owner: boolean }) {
  const [packs, setPacks] = useState<ThemePack[]>(loadPacks);
  const [appearance, setAppearanceState] = useState<Appearance>(() => readAppearance(packs));
  const [prefersDark, setPrefersDark] = useState(systemPrefersDark);
  const [activePack, setActivePack] = useState<ThemePack | null>(null);

  const reread = useCallback(() => {
    const nextPacks = loadPacks();
    setPacks(nextPacks);
    const next = readAppearance(nextPacks);
    setAppearanceState((current) => (sameAppearance(current, next) ? current : next));
  }, []);

  useEffect(() => {
    setActivePack(applyAppearance(document.documentElement, appearance, packs, prefersDark));
  }, [appearance, packs, prefersDark]);

  // Only a new choice is stored, announced and handed to the shell: the shell's switch of the GTK
  // theme's dark variant comes back through the dark media query, which must not count as another.
  useEffect(() => {
    desktopApi.setNativeColorScheme(appearance.theme);
    if (owner) {
      writeAppearance(appearance);
      window.dispatchEvent(new Event(APPEARANCE_CHANGE_EVENT));
    }
  }, [appearance, owner]);

  useEffect(() => {
    const media = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
    const onMedia = () => setPrefersDark(systemPrefersDark());
    const onStorage = (event: StorageEvent) => {
      const key = event.key;
      if (key === null || key === STORAGE_KEYS.themePackages || (APPEARANCE_KEYS as readonly string[]).includes(key)) {
        reread();
      }
    };
    media?.addEventListener('change', onMedia);
    window.addEventListener('storage', onStorage);
    window.addEventListener(THEME_PACKAGES_CHANGE_EVENT, reread);
    if (!owner) window.addEventListener(APPEARANCE_CHANGE_EVENT, reread);
    return () => {
      media?.removeEventListener('change', onMedia);
      window.removeEventListener('storage', onStorage);
      window.removeEventListener(THEME_PACKAGES_CHANGE_EVENT, reread);
      window.removeEventListener(APPEARANCE_CHANGE_EVENT, reread);
    };
  }, [owner, reread]);

  const setAppearance = useCallback((change: Partial<Appearance>) => {
    setAppearanceState((current) => ({ ...current, ...change }));
  }, []);

  return { appearance, setAppearance, packs, activePack };
}
