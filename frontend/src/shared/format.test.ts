import {
  avatarInitials,
  errorText,
  formatBytes,
  formatCompact,
  formatCount,
  formatDateTime,
  formatDuration,
  formatMoney,
  formatRelativeTime,
  formatUsd,
} from './format';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe('shared helpers', () => {
  it.each([
    [12, '¥12'],
    [3.5, '¥3.50'],
    [0, '¥0'],
    [1234.567, '¥1,234.57'],
  ])('formatMoney(%s) = %s', (amount, text) => expect(formatMoney(amount)).toBe(text));

  it.each([
    [null, '尚未启用'],
    [ago(59), '刚刚'],
    [ago(60), '1 分钟前'],
    [ago(3599), '59 分钟前'],
    [ago(3600), '1 小时前'],
    [ago(86399), '23 小时前'],
    [ago(86400), '1 天前'],
    [ago(7 * 86400 - 1), '6 天前'],
    ['2026-03-01T08:00:00Z', '3月1日'],
  ])('formatRelativeTime(%s) = %s', (time, text) => expect(formatRelativeTime(time, NOW)).toBe(text));

  it('formatDateTime writes month, day, hour and minute', () => {
    expect(formatDateTime('2026-01-02T03:04:05Z')).toBe('1月2日 03:04');
  });

  it.each([
    [Number.NaN, '0 B'],
    [-5, '0 B'],
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [10 * 1024, '10.0 KB'],
    [150 * 1024, '150 KB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [2048 * 1024 ** 4, '2048 TB'],
  ])('formatBytes(%s) = %s', (count, text) => expect(formatBytes(count)).toBe(text));

  it.each([
    ['   ', 'ZK'],
    ['', 'ZK'],
    ['ada', 'AD'],
    ['  ada lovelace  ', 'AL'],
    ['grace brewster hopper', 'GH'],
    ['王小明', '王小'],
  ])('avatarInitials(%j) = %s', (name, text) => expect(avatarInitials(name)).toBe(text));

  it.each([
    ['请先登录账号', '请先登录账号'],
    [new Error('网络请求失败：timeout'), '网络请求失败：timeout'],
    [{ message: '服务器返回错误' }, '服务器返回错误'],
    [{ code: 1 }, '操作失败，请稍后重试'],
    [undefined, '操作失败，请稍后重试'],
    [42, '操作失败，请稍后重试'],
  ])('errorText(%j) = %s', (failure, text) => expect(errorText(failure)).toBe(text));

  it.each([
    [0.1234, '$0.1234'],
    [0.5, '$0.5000'],
    [1, '$1.00'],
    [0, '$0.00'],
    [1234.5, '$1,234.50'],
    [Number.POSITIVE_INFINITY, '$0.00'],
  ])('formatUsd(%s) = %s', (amount, text) => expect(formatUsd(amount)).toBe(text));

  it.each([
    [null, '—'],
    [999.4, '999 ms'],
    [1000, '1.0 s'],
    [9949, '9.9 s'],
    [12_400, '12 s'],
  ])('formatDuration(%s) = %s', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [950, '950'],
    [12_345, '1.2万'],
    [123_456_789, '1.2亿'],
  ])('formatCompact(%s) = %s', (count, text) => expect(formatCompact(count)).toBe(text));

  it('formatCount groups thousands', () => expect(formatCount(1234567)).toBe('1,234,567'));
});
