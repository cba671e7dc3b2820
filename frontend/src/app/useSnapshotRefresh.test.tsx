import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DashboardSnapshot } from '../shared/api/types';
import { useSnapshotRefresh } from './useSnapshotRefresh';

/** The shell's bridge answering each snapshot read with the next answer the test releases. */
function bridge() {
  const reads: { resolve: (value: unknown) => void; reject: (failure: unknown) => void }[] = [];
  window.__ORVANE__ = {
    label: 'main',
    invoke: (cmd: string) => {
      expect(cmd).toBe('get_dashboard_snapshot');
      return new Promise((resolve, reject) => reads.push({ resolve, reject }));
    },
    listen: () => () => {},
    openUrl: async () => null,
  };
  return reads;
}

const snap = (id: number) => ({ account: { id } }) as unknown as DashboardSnapshot;

/** Starts a read (outside the test's waiting) and returns its promise. */
function start(refresh: { current: ReturnType<typeof useSnapshotRefresh> }, options?: { silent?: boolean }) {
  let reading!: Promise<void>;
  act(() => {
    reading = refresh.current.reload(options);
  });
  return reading;
}

describe('reading the snapshot again', () => {
  let reads: ReturnType<typeof bridge>;
  beforeEach(() => {
    vi.useFakeTimers();
    reads = bridge();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__ORVANE__;
  });

  it('says why it failed and reads again after 2, 4, 8 s, up to a minute apart, until a read succeeds', async () => {
    const shown: DashboardSnapshot[] = [];
    const { result } = renderHook(() => useSnapshotRefresh((s) => shown.push(s)));
    void start(result, { silent: true });
    await act(async () => reads[0].reject('网络请求失败：connection refused'));
    expect(result.current.failure).toBe('网络请求失败：connection refused');

    const waits: number[] = [];
    for (let attempt = 1; attempt <= 7; attempt += 1) {
      let waited = 0;
      while (reads.length === attempt) {
        await act(async () => vi.advanceTimersByTime(1000));
        waited += 1000;
      }
      waits.push(waited);
      await act(async () => reads[attempt].reject('网络请求失败：connection refused'));
    }
    expect(waits).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000]);
    expect(result.current.failure).toBe('网络请求失败：connection refused');

    await act(async () => vi.advanceTimersByTime(60000));
    await act(async () => reads[8].resolve(snap(1)));
    expect(result.current.failure).toBeNull();
    expect(shown).toEqual([snap(1)]);
    // Nothing more is read once one succeeded.
    await act(async () => vi.advanceTimersByTime(600000));
    expect(reads).toHaveLength(9);
  });

  it('reads again at once when the window gets the focus back', async () => {
    const { result } = renderHook(() => useSnapshotRefresh(() => {}));
    void start(result, { silent: true });
    await act(async () => reads[0].reject('离线'));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(reads).toHaveLength(2);
  });

  it('keeps only the answer of the latest read', async () => {
    const shown: DashboardSnapshot[] = [];
    const { result } = renderHook(() => useSnapshotRefresh((s) => shown.push(s)));
    void start(result, { silent: true });
    void start(result, { silent: true });
    await act(async () => reads[1].resolve(snap(2)));
    await act(async () => reads[0].resolve(snap(1)));
    expect(shown).toEqual([snap(2)]);
  });

  it('a read that fails after the shell went schedules nothing', async () => {
    const { result, unmount } = renderHook(() => useSnapshotRefresh(() => {}));
    void start(result, { silent: true });
    unmount();
    await act(async () => reads[0].reject('离线'));
    await act(async () => vi.advanceTimersByTime(600000));
    expect(reads).toHaveLength(1);
  });

  it('rejects with the failure unless silent', async () => {
    const { result } = renderHook(() => useSnapshotRefresh(() => {}));
    let failure: unknown = null;
    start(result).catch((error) => (failure = error));
    await act(async () => reads[0].reject('请先登录账号'));
    expect(failure).toBe('请先登录账号');
    expect(result.current.failure).toBe('请先登录账号');
  });
});
