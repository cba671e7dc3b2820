// Promotions come from the service and are shown as cards with a link: only items whose every field
// is plainly safe to show and open are kept, and the cache is held to the same rules.
import type { DesktopPromotion } from '../api/types';

export const PROMOTION_ICONS = ['agent', 'chat', 'globe', 'link', 'sparkles', 'tool'] as const;
export type PromotionIcon = (typeof PROMOTION_ICONS)[number];
export type PromotionSurface = 'discover' | 'overview';

export interface Promotion {
  id: string;
  title: string;
  summary: string;
  ctaLabel: string;
  badge: string;
  targetUrl: string;
  icon: PromotionIcon;
  surfaces: PromotionSurface[];
  sortOrder: number;
  // Kept so that a cached item passes the same checks again when it is read back.
  enabled: true;
  startsAt: string | null;
  endsAt: string | null;
}

const PROMOTION_ID = /^[a-z0-9][a-z0-9_-]{0,63}$/;
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

const chars = (text: string) => Array.from(text).length;
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function safeTargetUrl(value: unknown): string | null {
  if (typeof value !== 'string' || value.length === 0 || chars(value) > 2048) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.username !== '' || url.password !== '') return null;
  if (url.protocol === 'https:') return url.href;
  if (url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname)) return url.href;
  return null;
}

function withinWindow(startsAt: unknown, endsAt: unknown, now: number): boolean {
  for (const [bound, isStart] of [
    [startsAt, true],
    [endsAt, false],
  ] as const) {
    if (bound === null || bound === undefined || bound === '') continue;
    const time = typeof bound === 'string' ? Date.parse(bound) : Number.NaN;
    if (Number.isNaN(time)) return false;
    if (isStart ? now < time : now >= time) return false;
  }
  return true;
}

/** The items to show: at most 24 looked at, each checked, sorted by order and id. */
export function sanitizePromotions(items: unknown, now: number = Date.now()): Promotion[] {
  if (!Array.isArray(items)) return [];
  const seen = new Set<string>();
  const kept: Promotion[] = [];
  for (const raw of items.slice(0, 24) as Partial<DesktopPromotion>[]) {
    if (typeof raw !== 'object' || raw === null) continue;
    const id = text(raw.id).toLowerCase();
    if (!PROMOTION_ID.test(id) || seen.has(id)) continue;
    const title = text(raw.title);
    const summary = text(raw.summary);
    const ctaLabel = text(raw.ctaLabel) || '打开';
    const badge = text(raw.badge);
    if (title === '' || chars(title) > 80 || chars(summary) > 240 || chars(ctaLabel) > 24 || chars(badge) > 24) continue;
    const targetUrl = safeTargetUrl(raw.targetUrl);
    if (!targetUrl) continue;
    const icon = text(raw.icon) as PromotionIcon;
    if (!PROMOTION_ICONS.includes(icon)) continue;
    const surfaces = Array.isArray(raw.surfaces)
      ? [...new Set(raw.surfaces.filter((s): s is PromotionSurface => s === 'discover' || s === 'overview'))]
      : [];
    if (surfaces.length === 0) continue;
    if (raw.enabled !== true) continue;
    const sortOrder = raw.sortOrder === undefined || raw.sortOrder === null ? 0 : raw.sortOrder;
    if (typeof sortOrder !== 'number' || !Number.isInteger(sortOrder) || sortOrder < -10_000 || sortOrder > 10_000) {
      continue;
    }
    if (!withinWindow(raw.startsAt, raw.endsAt, now)) continue;
    seen.add(id);
    const startsAt = typeof raw.startsAt === 'string' && raw.startsAt !== '' ? raw.startsAt : null;
    const endsAt = typeof raw.endsAt === 'string' && raw.endsAt !== '' ? raw.endsAt : null;
    kept.push({ id, title, summary, ctaLabel, badge, targetUrl, icon, surfaces, sortOrder, enabled: true, startsAt, endsAt });
  }
  return kept.sort((a, b) => a.sortOrder - b.sortOrder || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function promotionsOn(items: readonly Promotion[], surface: PromotionSurface): Promotion[] {
  return items.filter((item) => item.surfaces.includes(surface));
}
