import { readPromotionCache, writePromotionCache } from './cache';
import { sanitizePromotions } from './sanitize';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const DAY = 86_400_000;
const items = sanitizePromotions(
  [{ id: 'a', title: 't', targetUrl: 'https://x.example', icon: 'link', surfaces: ['discover'], enabled: true }],
  NOW,
);

describe('promotion cache', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['the same server within 7 days', 'https://relay.example', 7 * DAY, 1],
    ['the same server after 7 days', 'https://relay.example', 7 * DAY + 1, null],
    ['another server', 'https://other.example', 0, null],
  ])('%s', (_name, scope, age, count) => {
    writePromotionCache('https://relay.example', items, NOW - age);
    expect(readPromotionCache(scope, NOW)?.length ?? null).toBe(count);
  });

  it('ignores other versions and unreadable text', () => {
    localStorage.setItem('orvane:promotions:v1', JSON.stringify({ version: 2, fetchedAt: NOW, scope: 's', items }));
    expect(readPromotionCache('s', NOW)).toBeNull();
    localStorage.setItem('orvane:promotions:v1', '{');
    expect(readPromotionCache('s', NOW)).toBeNull();
  });
});
