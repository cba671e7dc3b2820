import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useCommand } from './useCommand';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** A hook asking for `key` through a request whose answers the test releases one by one. */
function harness() {
  const pending = new Map<string, ReturnType<typeof deferred<string>>>();
  const asked: string[] = [];
  const answers: string[] = [];
  const failures: unknown[] = [];
  const hook = renderHook(
    ({ key, tag }: { key: string | null; tag: string }) =>
      useCommand(
        () => {
          if (key === null) return null;
          asked.push(key);
          const next = deferred<string>();
          pending.set(key, next);
          return next.promise;
        },
        [key],
        { onAnswer: (answer) => answers.push(`${tag}:${answer}`), onFailure: (failure) => failures.push(failure) },
      ),
    { initialProps: { key: 'a' as string | null, tag: 'first' } },
  );
  const settle = async (key: string, how: 'resolve' | 'reject', value: string) => {
    await act(async () => {
      if (how === 'resolve') pending.get(key)!.resolve(value);
      else pending.get(key)!.reject(value);
    });
  };
  return { hook, asked, answers, failures, settle };
}

describe('useCommand', () => {
  it('drops an answer that arrives after the inputs changed, and keeps the later one', async () => {
    const { hook, asked, answers, settle } = harness();
    hook.rerender({ key: 'b', tag: 'first' });
    await settle('b', 'resolve', 'B');
    await settle('a', 'resolve', 'A');
    expect(asked).toEqual(['a', 'b']);
    expect(answers).toEqual(['first:B']);
  });

  it('hands nothing over once the view is gone', async () => {
    const { hook, answers, failures, settle } = harness();
    hook.unmount();
    await settle('a', 'resolve', 'A');
    expect(answers).toEqual([]);
    expect(failures).toEqual([]);
  });

  it('passes a failure on, asks nothing for a null request, answers through the latest handlers, and asks again on reload', async () => {
    const { hook, asked, answers, failures, settle } = harness();
    await settle('a', 'reject', 'refused');
    expect(failures).toEqual(['refused']);

    hook.rerender({ key: null, tag: 'first' });
    expect(asked).toEqual(['a']);

    hook.rerender({ key: 'c', tag: 'first' });
    hook.rerender({ key: 'c', tag: 'second' });
    expect(asked).toEqual(['a', 'c']);
    await settle('c', 'resolve', 'C');
    expect(answers).toEqual(['second:C']);

    act(() => hook.result.current());
    expect(asked).toEqual(['a', 'c', 'c']);
  });
});
