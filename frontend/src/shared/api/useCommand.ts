// Asks the native side for something whenever the inputs a view shows it for change, and hands over the
// answer only while it still belongs to what is on screen: an answer that arrives after the inputs changed
// again, or after the view went away, is dropped, so a slow early answer never overwrites a later one.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DependencyList } from 'react';

export interface CommandHandlers<T> {
  onAnswer: (answer: T) => void;
  /** Left out where a failure leaves the view as it is. */
  onFailure?: (failure: unknown) => void;
}

/**
 * Runs `request` after every render whose `deps` changed (like an effect; the lint rule checks `deps` against
 * `request`), and again whenever the returned `reload` is called. `request` may return null when there is
 * nothing to ask for now. The handlers are the ones of the latest render, so they need no place in `deps`.
 */
export function useCommand<T>(
  request: () => Promise<T> | null,
  deps: DependencyList,
  handlers: CommandHandlers<T>,
): () => void {
  const [reloads, setReloads] = useState(0);
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });

  useEffect(() => {
    const pending = request();
    if (!pending) return;
    let live = true;
    pending.then(
      (answer) => {
        if (live) latest.current.onAnswer(answer);
      },
      (failure) => {
        if (live) latest.current.onFailure?.(failure);
      },
    );
    return () => {
      live = false;
    };
    // The caller's `deps` are checked against its `request` where it calls this hook.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, reloads]);

  return useCallback(() => setReloads((n) => n + 1), []);
}
