// The platform announcements of the account: all or only the unread ones, read one by one or all at once.
import { Bell, BellDot, RefreshCw } from 'lucide-react';
import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import { desktopApi } from '../../shared/api/desktopApi';
import type { UserAnnouncement } from '../../shared/api/types';
import { useCommand } from '../../shared/api/useCommand';
import { errorText, formatDateTime } from '../../shared/format';
import { useShell } from '../../shared/shell';
import { AnnouncementDialog } from '../../shared/ui/AnnouncementDialog';
import { busyProps, workControl } from '../../shared/ui/busy';
import { useNotify } from '../../shared/ui/Notices';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import './announcements.css';

type Listing = { state: 'loading' } | { state: 'failed'; text: string } | { state: 'ready'; items: UserAnnouncement[] };

const unreadIn = (items: UserAnnouncement[]) => items.filter((item) => item.readAt === null).length;

export function AnnouncementsView() {
  const { reportUnreadCount, snapshot } = useShell();
  const notify = useNotify();
  const [unreadOnly, setUnreadOnly] = useState(false);
  const [listing, setListing] = useState<Listing>({ state: 'loading' });
  const [markingId, setMarkingId] = useState<number | null>(null);
  const [markingAll, setMarkingAll] = useState(false);
  const [openId, setOpenId] = useState<number | null>(null);

  // A reload after a failed "全部已读" keeps the list on screen until the new one arrives, and with it
  // the button that has the focus.
  const keepListWhileReloading = useRef(false);
  const reload = useCommand(
    () => {
      if (!keepListWhileReloading.current) setListing({ state: 'loading' });
      keepListWhileReloading.current = false;
      return desktopApi.announcements(unreadOnly);
    },
    [unreadOnly],
    {
      onAnswer: (items) => {
        setListing({ state: 'ready', items });
        reportUnreadCount(unreadIn(items));
      },
      onFailure: (failure) => setListing({ state: 'failed', text: errorText(failure) }),
    },
  );

  const items = listing.state === 'ready' ? listing.items : [];
  const unreadCount = listing.state === 'ready' ? unreadIn(items) : snapshot.unreadAnnouncementCount;

  const applyRead = useCallback(
    (ids: Set<number>) => {
      setListing((current) => {
        if (current.state !== 'ready') return current;
        const readAt = new Date().toISOString();
        const next = unreadOnly
          ? current.items.filter((item) => !ids.has(item.id))
          : current.items.map((item) => (ids.has(item.id) && item.readAt === null ? { ...item, readAt } : item));
        reportUnreadCount(unreadIn(next));
        return { state: 'ready', items: next };
      });
    },
    [unreadOnly, reportUnreadCount],
  );

  const markOne = async (id: number) => {
    if (markingId !== null || markingAll) return;
    setMarkingId(id);
    try {
      await desktopApi.markAnnouncementRead(id);
      applyRead(new Set([id]));
      setOpenId((current) => (current === id ? null : current));
    } catch (failure) {
      notify('error', '标记已读失败', errorText(failure));
    } finally {
      setMarkingId(null);
    }
  };

  const markAll = async () => {
    const unread = items.filter((item) => item.readAt === null).map((item) => item.id);
    if (unread.length === 0 || markingAll) return;
    setMarkingAll(true);
    try {
      await Promise.all(unread.map((id) => desktopApi.markAnnouncementRead(id)));
      applyRead(new Set(unread));
      reportUnreadCount(0);
    } catch (failure) {
      notify('error', '全部已读失败', errorText(failure));
      keepListWhileReloading.current = true;
      reload();
    } finally {
      setMarkingAll(false);
    }
  };

  const opened = items.find((item) => item.id === openId) ?? null;
  const openOnKey = (event: KeyboardEvent, id: number) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      setOpenId(id);
    }
  };

  return (
    <>
      <ViewHeader
        eyebrow="ANNOUNCEMENTS"
        title="公告"
        subtitle="查看与你的账户和订阅相关的平台通知。"
        actions={
          <button type="button" className="button secondary" onClick={reload}>
            <RefreshCw size={15} /> 刷新公告
          </button>
        }
      />
      <div className="announcements-toolbar">
        <div className="segmented announcements-toggle" role="group" aria-label="公告范围">
          <button type="button" className={`segment${!unreadOnly ? ' active' : ''}`} aria-pressed={!unreadOnly} onClick={() => setUnreadOnly(false)}>
            全部公告
          </button>
          <button type="button" className={`segment${unreadOnly ? ' active' : ''}`} aria-pressed={unreadOnly} onClick={() => setUnreadOnly(true)}>
            未读 <span className="nav-badge">{unreadCount}</span>
          </button>
        </div>
        {listing.state === 'ready' && unreadIn(items) > 0 && (
          <button type="button" className="button secondary" {...busyProps(markingAll)} onClick={() => void markAll()}>
            {markingAll ? '正在处理…' : '全部已读'}
          </button>
        )}
      </div>
      {listing.state === 'loading' && <p className="announcements-state">正在读取公告…</p>}
      {listing.state === 'failed' && (
        <div className="announcements-state" data-testid="announcements-failed">
          <strong>公告读取失败</strong>
          <p>{listing.text}</p>
        </div>
      )}
      {listing.state === 'ready' && items.length === 0 && (
        <div className="announcements-state" data-testid="announcements-empty">
          <strong>{unreadOnly ? '没有未读公告' : '暂时没有公告'}</strong>
          <p>{unreadOnly ? '你已经全部看过了。' : '新的平台消息会出现在这里。'}</p>
        </div>
      )}
      {items.length > 0 && (
        <ul className="announcement-list" data-testid="announcement-list">
          {items.map((item) => {
            const unread = item.readAt === null;
            return (
              <li
                key={item.id}
                className={`panel announcement-card${unread ? ' unread' : ''}`}
                role="button"
                tabIndex={0}
                aria-label={item.title}
                onClick={() => setOpenId(item.id)}
                onKeyDown={(event) => openOnKey(event, item.id)}
              >
                <span className="announcement-icon">{unread ? <BellDot size={18} /> : <Bell size={18} />}</span>
                <div className="announcement-body">
                  <div className="announcement-title">
                    <strong className="clip" title={item.title}>
                      {item.title}
                    </strong>
                    {unread && <span className="chip announcement-new">新</span>}
                    {item.notifyMode === 'popup' && <span className="chip announcement-important">重要</span>}
                    <span className="announcement-time">{formatDateTime(item.createdAt)}</span>
                  </div>
                  <p className="announcement-preview">{item.content}</p>
                  <span className="announcement-more">点击查看完整内容</span>
                </div>
                <div className="announcement-side">
                  {unread ? (
                    <button
                      type="button"
                      className="button secondary compact"
                      {...workControl(markingId === item.id, { waiting: markingId !== null || markingAll })}
                      onClick={(event) => {
                        event.stopPropagation();
                        void markOne(item.id);
                      }}
                      onKeyDown={(event) => event.stopPropagation()}
                    >
                      {markingId === item.id ? '正在处理…' : '标记已读'}
                    </button>
                  ) : (
                    <span className="announcement-read">已读</span>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {opened && (
        <AnnouncementDialog
          announcement={opened}
          form="view"
          busy={markingId === opened.id}
          onClose={() => setOpenId(null)}
          onMarkRead={() => void markOne(opened.id)}
        />
      )}
    </>
  );
}
