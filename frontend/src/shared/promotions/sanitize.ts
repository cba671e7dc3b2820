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
const SURFACES: readonly string[] = ['discover', 'overview'];

// The rules are the native catalogue's (zelk_api/desktop_promotions.cpp), which the page's items come
// from; both are held to tests/zelk_api/promotion_cases.json. The page adds what only it can know: the
// moment it shows them, repeats across its list and how many it looks at.

// Unicode White_Space, as the native side trims (String.prototype.trim also takes U+FEFF, not U+0085).
const EDGE_SPACE = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;
const trimmed = (value: unknown) => (typeof value === 'string' ? value.replace(EDGE_SPACE, '') : '');
// ASCII letters only: toLowerCase would turn the Kelvin sign into a "k".
const asciiLower = (text: string) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
const chars = (text: string) => Array.from(text).length;
const bytes = (text: string) => new TextEncoder().encode(text).length;

// https, or plain http to localhost, 127.0.0.0/8 or [::1]; no user name or password; at most 2,048 bytes.
function safeTargetUrl(text: string): boolean {
  if (text === '' || bytes(text) > 2048) return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.username !== '' || url.password !== '') return false;
  if (url.protocol === 'https:') return true;
  return url.protocol === 'http:' && (url.hostname === 'localhost' || url.hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(url.hostname));
}

/** An RFC 3339 date-time as [seconds since the epoch, nanoseconds]; a leap second counts as 59 plus a second. */
export function parseRfc3339(text: string): [number, number] | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const monthDays = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || hour > 23 || minute > 59 || second > 60) {
    return null;
  }
  let offset = 0;
  if (match[9]) {
    const offsetHours = Number(match[10]);
    const offsetMinutes = Number(match[11]);
    if (offsetHours > 23 || offsetMinutes > 59) return null;
    offset = (match[9] === '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
  }
  let nanos = Number(((match[7] ?? '') + '000000000').slice(0, 9));
  let wholeSeconds = second;
  if (second === 60) {
    wholeSeconds = 59;
    nanos += 1_000_000_000;
  }
  // Days from 1970-01-01 in the proleptic Gregorian calendar (Date.UTC reads years below 100 as 19xx).
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  const days = era * 146097 + dayOfEra - 719468;
  return [days * 86400 + hour * 3600 + minute * 60 + wholeSeconds - offset, nanos];
}

const later = (a: [number, number], b: [number, number]) => a[0] > b[0] || (a[0] === b[0] && a[1] > b[1]);

// A time bound as kept: trimmed, null when empty; undefined when it is not a text at all.
function bound(value: unknown): string | null | undefined {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') return undefined;
  const text = trimmed(value);
  return text === '' ? null : text;
}

/** The items to show: at most 24 looked at, each checked, sorted by order and id. */
export function sanitizePromotions(items: unknown, now: number = Date.now()): Promotion[] {
  if (!Array.isArray(items)) return [];
  const seen = new Set<string>();
  const kept: Promotion[] = [];
  for (const raw of items.slice(0, 24) as Partial<DesktopPromotion>[]) {
    if (typeof raw !== 'object' || raw === null) continue;
    const id = asciiLower(trimmed(raw.id));
    if (!PROMOTION_ID.test(id) || seen.has(id)) continue;
    const title = trimmed(raw.title);
    const summary = trimmed(raw.summary);
    const ctaLabel = trimmed(raw.ctaLabel) || '打开';
    const badge = trimmed(raw.badge);
    if (title === '' || chars(title) > 80 || chars(summary) > 240 || chars(ctaLabel) > 24 || chars(badge) > 24) continue;
    const targetUrl = trimmed(raw.targetUrl);
    if (!safeTargetUrl(targetUrl)) continue;
    const icon = asciiLower(trimmed(raw.icon)) as PromotionIcon;
    if (!PROMOTION_ICONS.includes(icon)) continue;
    if (!Array.isArray(raw.surfaces) || !raw.surfaces.every((s) => typeof s === 'string')) continue;
    const surfaces = [...new Set(raw.surfaces.map((s) => asciiLower(trimmed(s))))].sort();
    if (surfaces.length === 0 || !surfaces.every((s) => SURFACES.includes(s))) continue;
    if (raw.enabled !== true) continue;
    const sortOrder = raw.sortOrder === undefined || raw.sortOrder === null ? 0 : raw.sortOrder;
    if (typeof sortOrder !== 'number' || !Number.isInteger(sortOrder) || sortOrder < -10_000 || sortOrder > 10_000) {
      continue;
    }
    const startsAt = bound(raw.startsAt);
    const endsAt = bound(raw.endsAt);
    if (startsAt === undefined || endsAt === undefined) continue;
    const start = startsAt === null ? null : parseRfc3339(startsAt);
    const end = endsAt === null ? null : parseRfc3339(endsAt);
    if ((startsAt !== null && !start) || (endsAt !== null && !end)) continue;
    if (start && end && !later(end, start)) continue;
    // Shown only in [startsAt, endsAt).
    const nowTime: [number, number] = [Math.floor(now / 1000), (now % 1000) * 1_000_000];
    if ((start && later(start, nowTime)) || (end && !later(end, nowTime))) continue;
    seen.add(id);
    kept.push({
      id,
      title,
      summary,
      ctaLabel,
      badge,
      targetUrl,
      icon,
      surfaces: surfaces as PromotionSurface[],
      sortOrder,
      enabled: true,
      startsAt,
      endsAt,
    });
  }
  return kept.sort((a, b) => a.sortOrder - b.sortOrder || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function promotionsOn(items: readonly Promotion[], surface: PromotionSurface): Promotion[] {
  return items.filter((item) => item.surfaces.includes(surface));
}
