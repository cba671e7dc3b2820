import { describe, expect, it } from 'vitest';
import { clockTime, formatTodayCost, formatTodayCount, localDate, todayQuery } from './today';

describe('today figures', () => {
  it.each([
    [0, '$0.00'],
    [0.004, '$0.004'],
    [0.00012, '$0.0001'],
    [0.5, '$0.50'],
    [12.345, '$12.35'],
    [Number.NaN, '$0.00'],
  ])('cost %s reads %s', (amount, text) => {
    expect(formatTodayCost(amount)).toBe(text);
  });

  it.each([
    [7, '7'],
    [12345, '1.23万'],
    [undefined, '—'],
  ])('count %s reads %s', (count, text) => {
    expect(formatTodayCount(count)).toBe(text);
  });

  it('asks for the local day in the local time zone and the shown group', () => {
    const now = new Date(2026, 0, 5, 23, 59);
    expect(localDate(now)).toBe('2026-01-05');
    expect(clockTime(new Date(2026, 0, 5, 7, 3))).toBe('07:03');
    expect(todayQuery(now, 9)).toMatchObject({
      startDate: '2026-01-05',
      endDate: '2026-01-05',
      groupId: 9,
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    });
  });
});
