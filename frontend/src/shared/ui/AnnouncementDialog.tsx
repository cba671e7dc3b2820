// One announcement in full. The announcements view opens it from its list; the shell shows queued
// important announcements with it at sign-in ("startup"). Service texts are rendered as text only.
import { X } from 'lucide-react';
import type { UserAnnouncement } from '../api/types';
import { formatDateTime } from '../format';
import { Dialog } from './Dialog';
import { busyProps } from './busy';

export function AnnouncementDialog({
  announcement,
  form,
  busy,
  onClose,
  onMarkRead,
}: {
  announcement: UserAnnouncement;
  form: 'view' | 'startup';
  busy: boolean;
  onClose: () => void;
  onMarkRead: () => void;
}) {
  const unread = announcement.readAt === null;
  return (
    <Dialog label={announcement.title} onClose={onClose} locked={busy} className="announcement-dialog">
      <header className="dialog-header">
        <div>
          <p className="eyebrow">{announcement.notifyMode === 'popup' ? '重要公告' : '公告详情'}</p>
          <h2>{announcement.title}</h2>
        </div>
        <button type="button" className="icon-button" aria-label="关闭公告" title="关闭公告" onClick={onClose} disabled={busy}>
          <X size={18} />
        </button>
      </header>
      <p className="dialog-meta">
        {formatDateTime(announcement.createdAt)} · {unread ? '未读' : '已读'}
      </p>
      <div className="announcement-content">{announcement.content}</div>
      <footer className="dialog-actions">
        {unread ? (
          <>
            <button type="button" className="button secondary" onClick={onClose} disabled={busy}>
              {form === 'startup' ? '稍后在公告中查看' : '暂不标记'}
            </button>
            <button type="button" className="button primary" onClick={onMarkRead} {...busyProps(busy)}>
              {busy ? '正在处理…' : form === 'startup' ? '我知道了' : '标记已读'}
            </button>
          </>
        ) : (
          <button type="button" className="button secondary" onClick={onClose}>
            关闭
          </button>
        )}
      </footer>
    </Dialog>
  );
}
