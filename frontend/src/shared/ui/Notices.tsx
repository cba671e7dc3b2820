// Notices: one at a time at the top of the window, closed by their button or after 4,800 ms.
import { CheckCircle2, X, XCircle } from 'lucide-react';
import { Presence } from './Presence';
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

export const NOTICE_LIFETIME_MS = 4800;

export interface Notice {
  id: number;
  tone: 'success' | 'error';
  title: string;
  message?: string;
}

type Notify = (tone: Notice['tone'], title: string, message?: string) => void;

const NoticeContext = createContext<Notify>(() => {});

export function useNotify(): Notify {
  return useContext(NoticeContext);
}

export function NoticeProvider({ children }: { children: ReactNode }) {
  const [notice, setNotice] = useState<Notice | null>(null);
  const notify = useCallback<Notify>((tone, title, message) => {
    setNotice((current) => ({ id: (current?.id ?? 0) + 1, tone, title, message }));
  }, []);

  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(null), NOTICE_LIFETIME_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  const value = useMemo(() => notify, [notify]);
  return (
    <NoticeContext.Provider value={value}>
      {children}
      <div className="notice-layer" aria-live="polite">
        <Presence>
          {notice && (
            <div
              key={notice.id}
              className={`notice notice-${notice.tone}`}
              role={notice.tone === 'error' ? 'alert' : 'status'}
              data-testid="notice"
            >
              {notice.tone === 'success' ? <CheckCircle2 size={18} /> : <XCircle size={18} />}
              <div className="notice-body">
                <strong>{notice.title}</strong>
                {notice.message && <p>{notice.message}</p>}
              </div>
              <button type="button" className="icon-button" aria-label="关闭提示" title="关闭提示" onClick={() => setNotice(null)}>
                <X size={16} />
              </button>
            </div>
          )}
        </Presence>
      </div>
    </NoticeContext.Provider>
  );
}
