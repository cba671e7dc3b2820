// Reading the dashboard snapshot again, and what the window does when that fails. The snapshot needs
// the relay and fails as a whole without it, while what the page shows may just have been changed
// locally (a switch, a restore, a backup): the page keeps what it shows, says that it could not be
// refreshed and why, and reads again by itself, after 2 s and then at doubling intervals of at most a
// minute, and at once when the window comes back into focus or the machine back online, until a
// reading succeeds. Only the answer of the latest reading started counts, so an answer that took long
// never puts back what a later change replaced.
import { useCallback, useEffect, useRef, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { DashboardSnapshot } from '../shared/api/types';
import { errorText } from '../shared/format';

const FIRST_RETRY_MS = 2_000;
const LONGEST_RETRY_MS = 60_000;

export interface SnapshotRefresh {
  /** Reads the snapshot; rejects with the failure unless `silent`. */
  reload: (options?: { silent?: boolean }) => Promise<void>;
  /** Why the last reading failed, while no later one has succeeded. */
  failure: string | null;
  /** Whether a reading runs while the failure stands. */
  retrying: boolean;
}

export function useSnapshotRefresh(replaceSnapshot: (snapshot: DashboardSnapshot) => void): SnapshotRefresh {
  const [failure, setFailure] = useState<string | null>(null);
  const [running, setRunning] = useState(0);
  const latest = useRef(0);
  const failedInARow = useRef(0);
  const retryTimer = useRef<number | undefined>(undefined);
  // Cleared when the shell goes (signing out): a reading still under way then schedules nothing more.
  const mounted = useRef(true);
  const reloadRef = useRef<SnapshotRefresh['reload']>(async () => {});

  const reload = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}) => {
      const reading = ++latest.current;
      window.clearTimeout(retryTimer.current);
      setRunning((count) => count + 1);
      try {
        const next = await desktopApi.snapshot();
        if (reading !== latest.current) return;
        failedInARow.current = 0;
        replaceSnapshot(next);
        setFailure(null);
      } catch (error) {
        if (reading === latest.current && mounted.current) {
          setFailure(errorText(error));
          const delay = Math.min(FIRST_RETRY_MS * 2 ** failedInARow.current, LONGEST_RETRY_MS);
          failedInARow.current += 1;
          retryTimer.current = window.setTimeout(() => void reloadRef.current({ silent: true }), delay);
        }
        if (!silent) throw error;
      } finally {
        setRunning((count) => count - 1);
      }
    },
    [replaceSnapshot],
  );
  reloadRef.current = reload;

  const failing = failure !== null;
  const idle = running === 0;
  useEffect(() => {
    if (!failing) return;
    const tryNow = () => {
      if (idle && document.visibilityState !== 'hidden') void reloadRef.current({ silent: true });
    };
    window.addEventListener('focus', tryNow);
    window.addEventListener('online', tryNow);
    document.addEventListener('visibilitychange', tryNow);
    return () => {
      window.removeEventListener('focus', tryNow);
      window.removeEventListener('online', tryNow);
      document.removeEventListener('visibilitychange', tryNow);
    };
  }, [failing, idle]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      window.clearTimeout(retryTimer.current);
    };
  }, []);

  return { reload, failure, retrying: failing && running > 0 };
}
