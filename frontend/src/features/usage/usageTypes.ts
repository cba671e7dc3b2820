// The usage view's filters and the labels it gives the service's codes.

export const ERROR_CATEGORIES: readonly [string, string][] = [
  ['auth', '鉴权'],
  ['service_unavailable', '无可用服务'],
  ['upstream', '上游异常'],
  ['internal', '内部异常'],
  ['rate_limit', '频率限制'],
  ['quota', '额度不足'],
  ['invalid_request', '请求无效'],
  ['cyber', '安全策略'],
  ['other', '其他'],
];

export const STATUS_FILTERS = [400, 401, 403, 404, 408, 429, 500, 502, 503, 504] as const;

export function categoryLabel(category: string): string {
  return ERROR_CATEGORIES.find(([key]) => key === category)?.[1] ?? category;
}

const REQUEST_TYPES: Record<string, string> = { ws_v2: 'WebSocket', stream: '流式', sync: '同步', cyber: 'Cyber' };

export function requestTypeLabel(type: string | null | undefined): string {
  if (!type) return '未知';
  return REQUEST_TYPES[type] ?? type;
}

/** A local calendar date as the service's date filters expect it. */
export function localDate(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The first and last local day of a period of `days` days ending today. */
export function periodDates(days: number, now: Date = new Date()): { startDate: string; endDate: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1));
  return { startDate: localDate(start), endDate: localDate(now) };
}
