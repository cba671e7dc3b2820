import { bridgeTransport, NOT_IN_SHELL } from './transport';

afterEach(() => {
  delete window.__ORVANE__;
});

describe('bridge transport', () => {
  it('fails clearly outside the shell', async () => {
    await expect(bridgeTransport.invoke('release_channel_status', {})).rejects.toBe(NOT_IN_SHELL);
    expect(bridgeTransport.label()).toBe('');
    expect(() => bridgeTransport.openUrl('https://example.invalid')).toThrow(NOT_IN_SHELL);
    expect(bridgeTransport.listen('zelk://refresh', () => {})).toBeTypeOf('function');
  });

  it('passes commands, events and links to the shell', async () => {
    const opened: string[] = [];
    window.__ORVANE__ = {
      label: 'menubar',
      invoke: vi.fn(async (cmd: string, args: unknown) => ({ cmd, args })),
      listen: vi.fn(() => () => {}),
      openUrl: (url: string) => opened.push(url),
    };
    await expect(bridgeTransport.invoke('login', { email: 'a', password: 'b' })).resolves.toEqual({
      cmd: 'login',
      args: { email: 'a', password: 'b' },
    });
    expect(bridgeTransport.label()).toBe('menubar');
    bridgeTransport.openUrl('https://example.com');
    expect(opened).toEqual(['https://example.com']);
  });
});
