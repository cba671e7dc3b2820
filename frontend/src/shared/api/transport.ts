// How the page reaches the native side. In the application the shell injects `window.__ORVANE__`
// before any page script runs; tests hand `createDesktopApi` a fake transport instead. Outside the
// shell every call fails with a clear error rather than hanging.

export type Unlisten = () => void;

export interface Transport {
  /** The window the page runs in: "main", "menubar", or "" when unknown. */
  label(): string;
  /** Calls a native command. Rejects with the command's error text (a string). */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event such as "zelk://refresh"; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  /**
   * Hands a URL to the shell's opener, which checks it again before launching anything. Resolves once
   * a browser started; rejects with the reason (a string) when none could be.
   */
  openUrl(url: string): Promise<void>;
  /**
   * Tells the shell the display mode the page chose, so that what the page cannot style itself (the
   * lists of drop-downs) follows it. Nothing happens outside the shell.
   */
  setColorScheme(choice: ColorSchemeChoice): void;
  /**
   * Tells the shell that the main window's first screen after booting (sign-in, the mandatory update
   * or the window shell) has been drawn, the moment start-up ends for the start-up benchmark.
   * Nothing happens outside the shell.
   */
  firstScreenShown(screen: string): void;
}

export type ColorSchemeChoice = 'dark' | 'light' | 'system';

interface NativeBridge {
  readonly label: string;
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  openUrl(url: string): Promise<unknown>;
  /** Optional: the bridges of the front end's browser tests need not have it. */
  colorScheme?(choice: string): void;
  /** Optional, as `colorScheme`. */
  firstScreen?(screen: string): void;
}

declare global {
  interface Window {
    __ORVANE__?: NativeBridge;
  }
}

export const NOT_IN_SHELL = '页面未在 Orvane 客户端中运行';

function native(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORVANE__;
}

/** The shell's bridge, looked up on every call so that a page loaded before injection still works. */
export const bridgeTransport: Transport = {
  label: () => native()?.label ?? '',
  invoke: (cmd, args) => {
    const bridge = native();
    return bridge ? bridge.invoke(cmd, args) : Promise.reject(NOT_IN_SHELL);
  },
  listen: (event, handler) => native()?.listen(event, handler) ?? (() => {}),
  openUrl: async (url) => {
    const bridge = native();
    if (!bridge) throw NOT_IN_SHELL;
    await bridge.openUrl(url);
  },
  setColorScheme: (choice) => native()?.colorScheme?.(choice),
  firstScreenShown: (screen) => native()?.firstScreen?.(screen),
};
