// The appearance choices: display modes, built-in colour themes, surfaces, control styles, font
// scales, and colour-theme packs (validated before anything of them reaches the page).

export const DISPLAY_MODES = [
  { id: 'dark', label: '深色' },
  { id: 'light', label: '浅色' },
  { id: 'system', label: '跟随系统' },
] as const;

export const BUILT_IN_THEMES = [
  { id: 'sky', name: '淡蓝', description: '清爽、安静', preview: ['#dceaf7', '#93b9df', '#5f8fbe'] },
  { id: 'sand', name: '淡棕', description: '温和、自然', preview: ['#eee2d2', '#c9a984', '#9f7654'] },
  { id: 'sage', name: '淡绿', description: '柔和、舒缓', preview: ['#dceade', '#9bc0a3', '#678f72'] },
] as const;

export const FONT_SCALES = [
  { id: 'standard', label: '标准', percent: 100 },
  { id: 'comfortable', label: '舒适', percent: 106 },
  { id: 'large', label: '大号', percent: 113 },
] as const;

export const SURFACE_STYLES = [
  { id: 'mist', label: '柔雾' },
  { id: 'plain', label: '纯净' },
  { id: 'glass', label: '玻璃' },
] as const;

export const CONTROL_STYLES = [
  { id: 'soft', label: '柔和' },
  { id: 'capsule', label: '胶囊' },
  { id: 'precise', label: '利落' },
] as const;

export type DisplayMode = (typeof DISPLAY_MODES)[number]['id'];
export type SurfaceStyle = (typeof SURFACE_STYLES)[number]['id'];
export type ControlStyle = (typeof CONTROL_STYLES)[number]['id'];
export type FontScale = (typeof FONT_SCALES)[number]['id'];

/** Pack token name -> the CSS variable it sets. */
export const TOKEN_VARIABLES: Readonly<Record<string, string>> = {
  page: '--page',
  pageDeep: '--page-deep',
  sidebar: '--sidebar',
  surface: '--surface',
  surfaceSolid: '--surface-solid',
  surfaceSoft: '--surface-soft',
  surfaceHover: '--surface-hover',
  border: '--border',
  borderStrong: '--border-strong',
  text: '--text',
  textSecondary: '--text-secondary',
  textTertiary: '--text-tertiary',
  accent: '--mint',
  accentBright: '--mint-bright',
  blue: '--blue',
  violet: '--violet',
  warning: '--warning',
  danger: '--danger',
  focus: '--focus',
  buttonStart: '--theme-button-start',
  buttonEnd: '--theme-button-end',
  buttonHoverStart: '--theme-button-hover-start',
  buttonHoverEnd: '--theme-button-hover-end',
  buttonInk: '--theme-button-ink',
  buttonShadow: '--theme-button-shadow',
  background: '--theme-background',
  panelRadius: '--theme-panel-radius',
  controlRadius: '--theme-control-radius',
};

export const BACKGROUND_IMAGE_VARIABLES = {
  appBackground: '--theme-app-background-image',
  loginBackground: '--theme-login-background-image',
} as const;

export const ASSET_SLOTS = [
  'brandMark',
  'providerCodex',
  'providerClaude',
  'providerGemini',
  'appBackground',
  'loginBackground',
  'emptyState',
] as const;
export type AssetSlot = (typeof ASSET_SLOTS)[number];

export interface ThemePack {
  schemaVersion: 1;
  id: string;
  name: string;
  description: string;
  version: string;
  author: string;
  preview: [string, string, string];
  tokens: { light?: Record<string, string>; dark?: Record<string, string> };
  assets: Partial<Record<AssetSlot, string>>;
}

export type PackValidation = { ok: true; pack: ThemePack } | { ok: false; error: string };

class PackError extends Error {}

const chars = (text: string) => Array.from(text).length;
const cut = (text: string, max: number) => Array.from(text).slice(0, max).join('');
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const PACK_ID = /^[a-z0-9][a-z0-9._-]{1,63}$/;
const PACK_VERSION = /^\d+(?:\.\d+){0,3}(?:[-+][0-9A-Za-z][0-9A-Za-z.+-]*)?$/;
const HEX_COLOUR = /^#[0-9a-fA-F]{3,8}$/;
const FUNCTION_COLOUR = /^(?:rgb|rgba|hsl|hsla)\([^;<>]{1,120}\)$/i;
// A token value becomes one CSS custom property through style.setProperty; nothing in it may end
// the declaration, open markup, start an at-rule, escape characters or load a resource.
const UNSAFE_TOKEN_VALUE = /[;<>@\\]|url\(/i;
const IMAGE_DATA_URL = /^data:image\/(?:png|jpeg|webp|gif|svg\+xml);base64,[A-Za-z0-9+/]+={0,2}$/;
const LOCAL_IMAGE_URL = /^(?:blob:|orvane-asset:\/\/localhost\/|asset:\/\/localhost\/|https?:\/\/asset\.localhost\/)/i;

function requiredText(value: unknown, max: number, label: string): string {
  if (typeof value !== 'string' || value.trim() === '' || chars(value) > max) throw new PackError(`${label}不正确`);
  return value;
}

function optionalText(value: unknown, max: number): string {
  return typeof value === 'string' ? cut(value, max) : '';
}

function readTokens(value: unknown): ThemePack['tokens'] {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) throw new PackError('主题变量包含不支持的内容');
  const tokens: ThemePack['tokens'] = {};
  for (const mode of ['light', 'dark'] as const) {
    const map = value[mode];
    if (map === undefined || map === null) continue;
    if (!isObject(map)) throw new PackError('主题变量包含不支持的内容');
    const checked: Record<string, string> = {};
    for (const [name, token] of Object.entries(map)) {
      if (!Object.prototype.hasOwnProperty.call(TOKEN_VARIABLES, name)) throw new PackError(`不支持的主题变量：${name}`);
      if (typeof token !== 'string' || chars(token) > 512 || UNSAFE_TOKEN_VALUE.test(token)) {
        throw new PackError('主题变量包含不支持的内容');
      }
      checked[name] = token;
    }
    tokens[mode] = checked;
  }
  return tokens;
}

function readAssets(value: unknown): ThemePack['assets'] {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) throw new PackError('主题素材必须是本地图片资源');
  const assets: ThemePack['assets'] = {};
  for (const [slot, asset] of Object.entries(value)) {
    if (!(ASSET_SLOTS as readonly string[]).includes(slot)) throw new PackError(`不支持的主题素材位：${slot}`);
    if (
      typeof asset !== 'string' ||
      asset.length > 2_500_000 ||
      /["'\\\s]/.test(asset) ||
      !(IMAGE_DATA_URL.test(asset) || LOCAL_IMAGE_URL.test(asset))
    ) {
      throw new PackError('主题素材必须是本地图片资源');
    }
    assets[slot as AssetSlot] = asset;
  }
  return assets;
}

/** Checks one entry of the stored pack list; the first fault found is its message. */
export function validateThemePack(entry: unknown): PackValidation {
  try {
    if (!isObject(entry) || entry.schemaVersion !== 1) throw new PackError('仅支持主题包规范 v1');
    const rawId = entry.id;
    if (typeof rawId !== 'string' || rawId === '' || chars(rawId) > 64 || !PACK_ID.test(rawId.toLowerCase())) {
      throw new PackError('主题 ID 不正确');
    }
    const name = requiredText(entry.name, 64, '主题名称');
    const version = entry.version;
    if (typeof version !== 'string' || chars(version) > 48 || !PACK_VERSION.test(version)) {
      throw new PackError('主题版本不正确');
    }
    const preview = entry.preview;
    if (
      !Array.isArray(preview) ||
      preview.length !== 3 ||
      !preview.every((c) => typeof c === 'string' && chars(c) <= 128 && (HEX_COLOUR.test(c) || FUNCTION_COLOUR.test(c)))
    ) {
      throw new PackError('主题预览色不正确');
    }
    const tokens = readTokens(entry.tokens);
    const assets = readAssets(entry.assets);
    return {
      ok: true,
      pack: {
        schemaVersion: 1,
        id: rawId.toLowerCase(),
        name,
        description: optionalText(entry.description, 160),
        version,
        author: optionalText(entry.author, 64),
        preview: preview as [string, string, string],
        tokens,
        assets,
      },
    };
  } catch (error) {
    if (error instanceof PackError) return { ok: false, error: error.message };
    throw error;
  }
}

/** The valid packs of a stored list (invalid ones are skipped without a message). */
export function readThemePacks(stored: string | null): ThemePack[] {
  if (!stored) return [];
  let list: unknown;
  try {
    list = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry) => {
    const result = validateThemePack(entry);
    return result.ok ? [result.pack] : [];
  });
}
