// The preferences the page keeps in the web view's local storage, shared by both windows of the
// page's origin. Every reader falls back to the default on a value it does not know.
import type { DesktopUpdateStatus } from '../api/types';

export const STORAGE_KEYS = {
  theme: 'zelk-theme',
  colorTheme: 'zelk-color-theme',
  surfaceStyle: 'zelk-surface-style',
  controlStyle: 'zelk-control-style',
  fontScale: 'zelk-font-scale',
  automaticUpdates: 'zelk-automatic-updates-v1',
  historyPromptDismissed: 'zelk-codex-history-prompt-dismissed-v1',
  themePackages: 'zelk-theme-packages-v1',
  promotions: 'orvane:promotions:v1',
  updatePolicy: 'orvane:update-policy:v1',
} as const;

export const APPEARANCE_KEYS = [
  STORAGE_KEYS.theme,
  STORAGE_KEYS.colorTheme,
  STORAGE_KEYS.surfaceStyle,
  STORAGE_KEYS.controlStyle,
  STORAGE_KEYS.fontScale,
] as const;

/** Local storage, or nothing where the web view refuses it (reads then give the defaults). */
export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, storage: Storage | null = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, storage: Storage | null = pageStorage()): void {
  try {
    if (storage && storage.getItem(key) !== value) storage.setItem(key, value);
  } catch {
    // A full or refused storage keeps the preference for this page's lifetime only.
  }
}

export function automaticUpdatesEnabled(storage: Storage | null = pageStorage()): boolean {
  return readKey(STORAGE_KEYS.automaticUpdates, storage) !== 'disabled';
}

export function setAutomaticUpdates(enabled: boolean, storage: Storage | null = pageStorage()): void {
  writeKey(STORAGE_KEYS.automaticUpdates, enabled ? 'enabled' : 'disabled', storage);
}

/**
 * The last update-policy read of any main-window page: when it started, and its answer once there is one
 * (null while the read is running).
 */
export interface SharedPolicyRead {
  at: number;
  status: DesktopUpdateStatus | null;
}

export function readSharedPolicy(storage: Storage | null = pageStorage()): SharedPolicyRead | null {
  try {
    const value: unknown = JSON.parse(readKey(STORAGE_KEYS.updatePolicy, storage) ?? 'null');
    if (typeof value !== 'object' || value === null) return null;
    const { at, status } = value as Record<string, unknown>;
    if (typeof at !== 'number' || (status !== null && (typeof status !== 'object' || Array.isArray(status)))) return null;
    return { at, status: status as DesktopUpdateStatus | null };
  } catch {
    return null;
  }
}

export function writeSharedPolicy(read: SharedPolicyRead, storage: Storage | null = pageStorage()): void {
  writeKey(STORAGE_KEYS.updatePolicy, JSON.stringify(read), storage);
}

export function historyPromptDismissed(storage: Storage | null = pageStorage()): boolean {
  return readKey(STORAGE_KEYS.historyPromptDismissed, storage) === '1';
}

export function dismissHistoryPrompt(storage: Storage | null = pageStorage()): void {
  writeKey(STORAGE_KEYS.historyPromptDismissed, '1', storage);
}
