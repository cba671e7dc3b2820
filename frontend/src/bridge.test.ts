import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, invoke, listen, openUrl, windowLabel } from './bridge';

afterEach(() => {
  delete window.__ORVANE__;
});

describe('bridge', () => {
  it('fails clearly outside the shell', async () => {
    await expect(invoke('release_channel_status')).rejects.toBe('页面未在 Orvane 客户端中运行');
    expect(windowLabel()).toBe('');
    expect(openUrl('https://example.invalid')).toBe(false);
    expect(listen('zelk://refresh', () => {})).toBeTypeOf('function');
  });

  it('passes commands, events and links to the shell', async () => {
    const opened: string[] = [];
    window.__ORVANE__ = {
      label: 'menubar',
      invoke: vi.fn(async (cmd: string, args: unknown) => ({ cmd, args })),
      listen: vi.fn(() => () => {}),
      openUrl: (url: string) => opened.push(url),
    };
    await expect(invoke('login', { email: 'a', password: 'b' })).resolves.toEqual({
      cmd: 'login',
      args: { email: 'a', password: 'b' },
    });
    expect(windowLabel()).toBe('menubar');
    expect(openUrl('javascript:alert(1)')).toBe(false);
    expect(openUrl('file:///etc/passwd')).toBe(false);
    expect(openUrl('mailto:x@y.z')).toBe(true);
    expect(opened).toEqual(['mailto:x@y.z']);
  });

  it('shows the command text or the generic notice', () => {
    expect(errorText('请先登录账号')).toBe('请先登录账号');
    expect(errorText('  ')).toBe('操作失败，请稍后重试');
    expect(errorText(undefined)).toBe('操作失败，请稍后重试');
    expect(errorText(new Error('x'))).toBe('x');
  });
});
