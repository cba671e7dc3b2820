// Today's usage figures of the popover: the query for the local day and the short number forms.
import { usageQuery, type UsageQueryInput } from '../../shared/api/usageQuery';

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

export function localDate(now: Date): string {
  return `${now.getFullYear()}-${twoDigits(now.getMonth() + 1)}-${twoDigits(now.getDate())}`;
}

export function clockTime(time: Date): string {
  return `${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}`;
}

export function todayQuery(now: Date, groupId: number): UsageQueryInput {
  const day = localDate(now);
  return usageQuery({
    page: 1,
    pageSize: 20,
    startDate: day,
    endDate: day,
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone ?? 'UTC',
    groupId,
  });
}

const compact = new Intl.NumberFormat('zh-CN', { notation: 'compact', maximumFractionDigits: 2 });

export function formatTodayCount(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? compact.format(value) : '—';
}

/** Dollars with two decimals; amounts under a cent keep up to four so they do not read as nothing. */
export function formatTodayCost(amount: number): string {
  if (!Number.isFinite(amount)) return '$0.00';
  return new Intl.NumberFormat('en-US', {
    style: 'currency',
    currency: 'USD',
    minimumFractionDigits: 2,
    maximumFractionDigits: amount > 0 && amount < 0.01 ? 4 : 2,
  }).format(amount);
}
