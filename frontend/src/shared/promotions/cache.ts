// The last promotion list per server, shown at once on sign-in while a fresh one is fetched.
import { pageStorage, readKey, STORAGE_KEYS, writeKey } from '../preferences/storage';
import { sanitizePromotions, type Promotion } from './sanitize';

const MAX_AGE_MS = 7 * 24 * 60 * 60 * 1000;

interface PromotionCache {
  version: 1;
  fetchedAt: number;
  scope: string;
  items: Promotion[];
}

/** The cached items for `scope`, or null when there is no usable cache (other server, too old). */
export function readPromotionCache(scope: string, now: number = Date.now(), storage = pageStorage()): Promotion[] | null {
  const stored = readKey(STORAGE_KEYS.promotions, storage);
  if (!stored) return null;
  let cache: Partial<PromotionCache>;
  try {
    cache = JSON.parse(stored);
  } catch {
    return null;
  }
  if (typeof cache !== 'object' || cache === null || cache.version !== 1 || cache.scope !== scope) return null;
  const age = now - Number(cache.fetchedAt);
  if (!Number.isFinite(age) || age < 0 || age > MAX_AGE_MS) return null;
  return sanitizePromotions(cache.items, now);
}

export function writePromotionCache(scope: string, items: Promotion[], now: number = Date.now(), storage = pageStorage()): void {
  const cache: PromotionCache = { version: 1, fetchedAt: now, scope, items };
  writeKey(STORAGE_KEYS.promotions, JSON.stringify(cache), storage);
}
