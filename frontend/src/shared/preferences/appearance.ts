// The five appearance values: reading them, resolving the display mode and applying them to the
// document as a class, data attributes and the colour theme's CSS variables.
import { APPEARANCE_KEYS, readKey, STORAGE_KEYS, writeKey } from './storage';
import {
  BACKGROUND_IMAGE_VARIABLES,
  BUILT_IN_THEMES,
  CONTROL_STYLES,
  DISPLAY_MODES,
  FONT_SCALES,
  SURFACE_STYLES,
  TOKEN_VARIABLES,
  type ControlStyle,
  type DisplayMode,
  type FontScale,
  type SurfaceStyle,
  type ThemePack,
} from './themes';

export interface Appearance {
  theme: DisplayMode;
  colorTheme: string;
  surfaceStyle: SurfaceStyle;
  controlStyle: ControlStyle;
  fontScale: FontScale;
}

export const APPEARANCE_CHANGE_EVENT = 'zelk:appearance-change';
export const THEME_PACKAGES_CHANGE_EVENT = 'zelk:theme-packages-change';

function oneOf<T extends string>(value: string | null, choices: readonly { id: T }[], fallback: T): T {
  return choices.some((choice) => choice.id === value) ? (value as T) : fallback;
}

export function readAppearance(packs: readonly ThemePack[], storage?: Storage | null): Appearance {
  const colorTheme = readKey(STORAGE_KEYS.colorTheme, storage);
  const known = BUILT_IN_THEMES.some((t) => t.id === colorTheme) || packs.some((p) => p.id === colorTheme);
  return {
    theme: oneOf(readKey(STORAGE_KEYS.theme, storage), DISPLAY_MODES, 'system'),
    colorTheme: known && colorTheme ? colorTheme : 'sky',
    surfaceStyle: oneOf(readKey(STORAGE_KEYS.surfaceStyle, storage), SURFACE_STYLES, 'mist'),
    controlStyle: oneOf(readKey(STORAGE_KEYS.controlStyle, storage), CONTROL_STYLES, 'soft'),
    fontScale: oneOf(readKey(STORAGE_KEYS.fontScale, storage), FONT_SCALES, 'comfortable'),
  };
}

export function writeAppearance(appearance: Appearance, storage?: Storage | null): void {
  const values = [
    appearance.theme,
    appearance.colorTheme,
    appearance.surfaceStyle,
    appearance.controlStyle,
    appearance.fontScale,
  ];
  APPEARANCE_KEYS.forEach((key, i) => writeKey(key, values[i], storage));
}

export function sameAppearance(a: Appearance, b: Appearance): boolean {
  return (
    a.theme === b.theme &&
    a.colorTheme === b.colorTheme &&
    a.surfaceStyle === b.surfaceStyle &&
    a.controlStyle === b.controlStyle &&
    a.fontScale === b.fontScale
  );
}

export function resolveDisplayMode(theme: DisplayMode, systemPrefersDark: boolean): 'dark' | 'light' {
  if (theme === 'system') return systemPrefersDark ? 'dark' : 'light';
  return theme;
}

const PACK_VARIABLES = [...Object.values(TOKEN_VARIABLES), ...Object.values(BACKGROUND_IMAGE_VARIABLES)];

/** Sets the colour theme's variables on `root`; returns the pack in force (none for built-ins). */
export function applyColorTheme(
  root: HTMLElement,
  colorTheme: string,
  mode: 'dark' | 'light',
  packs: readonly ThemePack[],
): ThemePack | null {
  for (const variable of PACK_VARIABLES) root.style.removeProperty(variable);
  const builtIn = BUILT_IN_THEMES.find((t) => t.id === colorTheme);
  const pack = builtIn ? null : (packs.find((p) => p.id === colorTheme) ?? null);
  if (pack) {
    // Values were checked when the pack was read; each goes in as one property value, never as
    // style-sheet text.
    for (const [token, value] of Object.entries(pack.tokens[mode] ?? {})) {
      const variable = TOKEN_VARIABLES[token];
      if (variable) root.style.setProperty(variable, value);
    }
    for (const [slot, variable] of Object.entries(BACKGROUND_IMAGE_VARIABLES)) {
      const asset = pack.assets[slot as keyof typeof BACKGROUND_IMAGE_VARIABLES];
      if (asset) root.style.setProperty(variable, `url("${asset}")`);
    }
  }
  root.dataset.themePackage = builtIn || pack ? colorTheme : 'sky';
  return pack;
}

export function applyAppearance(
  root: HTMLElement,
  appearance: Appearance,
  packs: readonly ThemePack[],
  systemPrefersDark: boolean,
): ThemePack | null {
  const mode = resolveDisplayMode(appearance.theme, systemPrefersDark);
  root.classList.toggle('dark', mode === 'dark');
  root.dataset.theme = mode;
  root.dataset.colorTheme = appearance.colorTheme;
  root.dataset.surfaceStyle = appearance.surfaceStyle;
  root.dataset.controlStyle = appearance.controlStyle;
  root.dataset.fontScale = appearance.fontScale;
  return applyColorTheme(root, appearance.colorTheme, mode, packs);
}
