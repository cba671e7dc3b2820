import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { parseRfc3339, sanitizePromotions } from './sanitize';

// The cases the native catalogue passes too (tests/zelk_api/desktop_promotions_test.cpp).
interface SharedCase {
  name: string;
  set?: Record<string, unknown>;
  remove?: string[];
  kept: boolean;
  shown?: Record<string, unknown>;
}
const shared = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../../tests/zelk_api/promotion_cases.json'), 'utf8')) as {
  now: string;
  base: Record<string, unknown>;
  cases: SharedCase[];
  order: { items: Record<string, unknown>[]; ids: string[] };
};

const NOW = Date.parse('2026-03-10T12:00:00Z');
const item = (extra: Record<string, unknown> = {}) => ({
  id: 'tool-a',
  title: '工具',
  summary: '简介',
  targetUrl: 'https://tools.example/a',
  ctaLabel: '',
  badge: '',
  icon: 'tool',
  surfaces: ['discover'],
  enabled: true,
  sortOrder: 0,
  startsAt: null,
  endsAt: null,
  ...extra,
});
const kept = (extra: Record<string, unknown>) => sanitizePromotions([item(extra)], NOW).length === 1;

describe('promotion cases shared with the native catalogue', () => {
  const now = Date.parse(shared.now);
  it.each(shared.cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const raw: Record<string, unknown> = { ...shared.base, ...c.set };
    for (const key of c.remove ?? []) delete raw[key];
    const result = sanitizePromotions([raw], now);
    expect(result).toHaveLength(c.kept ? 1 : 0);
    if (c.shown) expect(result[0]).toMatchObject(c.shown);
  });

  it('orders the kept entries by sort order, then id', () => {
    const items = shared.order.items.map((extra) => ({ ...shared.base, ...extra }));
    expect(sanitizePromotions(items, now).map((p) => p.id)).toEqual(shared.order.ids);
  });
});

describe('promotion sanitising', () => {
  it.each([
    ['a plain item', {}, true],
    ['an upper-case id (lower-cased)', { id: ' Tool_A ' }, true],
    ['an id starting with "-"', { id: '-tool' }, false],
    ['an id of 65 characters', { id: 'a'.repeat(65) }, false],
    ['an id with a dot', { id: 'tool.a' }, false],
    ['an empty title', { title: '  ' }, false],
    ['a title of 80 characters', { title: '字'.repeat(80) }, true],
    ['a title of 81 characters', { title: '字'.repeat(81) }, false],
    ['a summary of 241 characters', { summary: 's'.repeat(241) }, false],
    ['a call to action of 25 characters', { ctaLabel: 'c'.repeat(25) }, false],
    ['a badge of 25 characters', { badge: 'b'.repeat(25) }, false],
    ['a javascript: URL', { targetUrl: 'javascript:alert(1)' }, false],
    ['a data: URL', { targetUrl: 'data:text/html,<b>x</b>' }, false],
    ['plain http to a remote host', { targetUrl: 'http://tools.example/a' }, false],
    ['plain http to localhost', { targetUrl: 'http://localhost:3000/a' }, true],
    ['plain http to 127.0.0.1', { targetUrl: 'http://127.0.0.1/a' }, true],
    ['plain http to ::1', { targetUrl: 'http://[::1]:8080/a' }, true],
    ['a URL with a user name', { targetUrl: 'https://user@tools.example/a' }, false],
    ['a URL with a password', { targetUrl: 'https://u:p@tools.example/a' }, false],
    ['a URL of 2,049 characters', { targetUrl: `https://tools.example/${'a'.repeat(2027)}` }, false],
    ['an unknown icon', { icon: 'rocket' }, false],
    ['no icon', { icon: '' }, false],
    ['no known surface', { surfaces: ['sidebar'] }, false],
    ['the overview surface', { surfaces: ['overview', 'overview'] }, true],
    ['enabled missing', { enabled: undefined }, false],
    ['enabled false', { enabled: false }, false],
    ['sort order 10,000', { sortOrder: 10_000 }, true],
    ['sort order 10,001', { sortOrder: 10_001 }, false],
    ['sort order 1.5', { sortOrder: 1.5 }, false],
    ['sort order missing', { sortOrder: undefined }, true],
    ['a start in the past', { startsAt: '2026-03-01T00:00:00Z' }, true],
    ['a start in the future', { startsAt: '2026-03-11T00:00:00Z' }, false],
    ['an end right now', { endsAt: '2026-03-10T12:00:00Z' }, false],
    ['an end in the future', { endsAt: '2026-03-10T12:00:01Z' }, true],
    ['an unparsable start', { startsAt: 'soon' }, false],
    ['a start that is no text', { startsAt: 5 }, false],
    ['surfaces that are no texts', { surfaces: [1] }, false],
  ])('%s: kept %s', (_name, extra, expected) => {
    expect(kept(extra)).toBe(expected);
  });

  it('fills defaults, drops repeats and sorts by order then id', () => {
    const result = sanitizePromotions(
      [
        item({ id: 'zeta', sortOrder: 1 }),
        item({ id: 'alpha', sortOrder: 1 }),
        item({ id: 'ALPHA', title: '重复' }),
        item({ id: 'first', sortOrder: -3, surfaces: ['overview', 'discover', 'overview'] }),
      ],
      NOW,
    );
    expect(result.map((p) => p.id)).toEqual(['first', 'alpha', 'zeta']);
    expect(result[0]).toMatchObject({ ctaLabel: '打开', surfaces: ['discover', 'overview'] });
  });

  it('looks at the first 24 items only', () => {
    const many = Array.from({ length: 30 }, (_, i) => item({ id: `tool-${String(i).padStart(2, '0')}` }));
    expect(sanitizePromotions(many, NOW)).toHaveLength(24);
    expect(sanitizePromotions([...Array(24).fill(null), item()], NOW)).toEqual([]);
  });
});

describe('RFC 3339 date-times', () => {
  it('read as the native side reads them', () => {
    expect(parseRfc3339('1970-01-01T00:00:00Z')).toEqual([0, 0]);
    expect(parseRfc3339('2026-03-10T20:00:00.25+08:00')).toEqual([Date.parse('2026-03-10T12:00:00Z') / 1000, 250_000_000]);
    expect(parseRfc3339('0001-01-01T00:00:00Z')).toEqual([-62135596800, 0]);
    expect(parseRfc3339('2026-02-28T23:59:60Z')).toEqual([Date.parse('2026-02-28T23:59:59Z') / 1000, 1_000_000_000]);
    expect(parseRfc3339('2026-02-29T00:00:00Z')).toBeNull();
  });
});
