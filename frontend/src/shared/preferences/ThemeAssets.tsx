// The image assets of the colour-theme pack in force; drawing code asks here before using its own.
import { createContext, useContext } from 'react';
import type { AssetSlot } from './themes';

export const ThemeAssetsContext = createContext<Partial<Record<AssetSlot, string>>>({});

export function useThemeAsset(slot: AssetSlot): string | undefined {
  return useContext(ThemeAssetsContext)[slot];
}
