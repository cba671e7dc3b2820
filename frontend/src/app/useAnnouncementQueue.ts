// Important announcements ("popup") queued once per signed-in account and server, shown one by one.
import { useCallback, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import type { UserAnnouncement } from '../shared/api/types';
import { useCommand } from '../shared/api/useCommand';
import { errorText } from '../shared/format';
import { useNotify } from '../shared/ui/Notices';

export function useAnnouncementQueue(accountKey: string, onRead: () => void) {
  const notify = useNotify();
  const [queue, setQueue] = useState<UserAnnouncement[]>([]);
  const [busy, setBusy] = useState(false);

  useCommand(
    () => {
      setQueue([]);
      return desktopApi.announcements(true);
    },
    // Each account has its own queue.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [accountKey],
    {
      onAnswer: (list) => setQueue(list.filter((item) => item.notifyMode === 'popup')),
      onFailure: (error) => notify('error', '重要公告同步失败', errorText(error)),
    },
  );

  const drop = useCallback(() => setQueue((current) => current.slice(1)), []);

  const acknowledge = useCallback(async () => {
    const head = queue[0];
    if (!head) return;
    setBusy(true);
    try {
      await desktopApi.markAnnouncementRead(head.id);
      drop();
      onRead();
    } catch (error) {
      notify('error', '公告状态更新失败', errorText(error));
    } finally {
      setBusy(false);
    }
  }, [queue, drop, onRead, notify]);

  return { head: queue[0] ?? null, busy, drop, acknowledge };
}
