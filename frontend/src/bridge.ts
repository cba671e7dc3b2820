// The page's side of the native shell: commands, events, the window label and the URL opener.
// The shell injects `window.__ORVANE__` before any page script runs; outside the shell (unit tests,
// a plain browser) every call fails with a clear error instead of hanging.

export type Unlisten = () => void;

interface NativeBridge {
  readonly label: string;
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  openUrl(url: string): void;
}

declare global {
  interface Window {
    __ORVANE__?: NativeBridge;
  }
}

const NOT_IN_SHELL = '页面未在 Orvane 客户端中运行';

function native(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORVANE__;
}

/** Calls a native command. Rejects with the command's error text (a string). */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a native event such as "zelk://refresh"; returns the unsubscribe function. */
export function listen<T>(event: string, handler: (payload: T) => void): Unlisten {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/** "main", "menubar", or "" outside the shell. */
export function windowLabel(): string {
  return native()?.label ?? '';
}

const OPENABLE = /^(https?:|mailto:|tel:)/i;

/** Opens a link in the user's browser or mail/phone handler. Other schemes are refused. */
export function openUrl(url: string): boolean {
  const bridge = native();
  if (!bridge || !OPENABLE.test(url)) return false;
  bridge.openUrl(url);
  return true;
}

/** The text to show for a failed command: its error text, else the generic notice. */
export function errorText(error: unknown): string {
  if (typeof error === 'string' && error.trim() !== '') return error;
  if (error instanceof Error && error.message.trim() !== '') return error.message;
  return '操作失败，请稍后重试';
}
