import { bridgeTransport, NOT_IN_SHELL } from './transport';

afterEach(() => {
  delete window.__ORVANE__;
});

describe('bridge transport', () => {
  it('fails clearly outside the shell', async () => {
    await expect(bridgeTransport.invoke('release_channel_status', {})).rejects.toBe(NOT_IN_SHELL);
    expect(bridgeTransport.label()).toBe('');
    await expect(bridgeTransport.openUrl('https://example.invalid')).rejects.toBe(NOT_IN_SHELL);
    expect(bridgeTransport.listen('zelk://refresh', () => {})).toBeTypeOf('function');
  });

  it('passes commands, events and links to the shell', async () => {
    const opened: string[] = [];
    window.__ORVANE__ = {
      label: 'menubar',
      invoke: vi.fn(async (cmd: string, args: unknown) => ({ cmd, args })),
      listen: vi.fn(() => () => {}),
      openUrl: async (url: string) => {
        opened.push(url);
        if (url.includes('nobrowser')) throw '无法打开浏览器';
      },
    };
    await expect(bridgeTransport.invoke('login', { email: 'a', password: 'b' })).resolves.toEqual({
      cmd: 'login',
      args: { email: 'a', password: 'b' },
    });
    expect(bridgeTransport.label()).toBe('menubar');
    await expect(bridgeTransport.openUrl('https://example.com')).resolves.toBeUndefined();
    await expect(bridgeTransport.openUrl('https://nobrowser.example')).rejects.toBe('无法打开浏览器');
    expect(opened).toEqual(['https://example.com', 'https://nobrowser.example']);
  });
});
