// The window shell: sidebar, title bar, the current view, the history prompt, the start-up
// announcements and the native events, around the snapshot the frame holds.
import { AlertTriangle, History } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { AnnouncementsView } from '../features/announcements/AnnouncementsView';
import { BackupsView } from '../features/backups/BackupsView';
import { ConnectionsView } from '../features/connections/ConnectionsView';
import { NewConnectionDialog } from '../features/connections/NewConnectionDialog';
import { useActivation } from '../features/connections/useActivation';
import { DiscoverView } from '../features/discover/DiscoverView';
import { OverviewView } from '../features/overview/OverviewView';
import { PaymentView } from '../features/payment/PaymentView';
import { SessionsView } from '../features/sessions/SessionsView';
import { SettingsView } from '../features/settings/SettingsView';
import { SubscriptionsView } from '../features/subscriptions/SubscriptionsView';
import { UsageView } from '../features/usage/UsageView';
import { desktopApi } from '../shared/api/desktopApi';
import type { HistoryBackup, ConfigDirectoryInfo, DashboardSnapshot, Provider } from '../shared/api/types';
import { useCommand } from '../shared/api/useCommand';
import { errorText } from '../shared/format';
import { dismissHistoryPrompt, historyPromptDismissed } from '../shared/preferences/storage';
import type { useAppearance } from '../shared/preferences/useAppearance';
import { promotionsOn, type Promotion } from '../shared/promotions/sanitize';
import { ShellContext, type ShellValue } from '../shared/shell';
import { AnnouncementDialog } from '../shared/ui/AnnouncementDialog';
import { busyProps } from '../shared/ui/busy';
import { useNotify } from '../shared/ui/Notices';
import { FIRST_VIEW, type ViewId } from '../shared/views';
import { Sidebar } from './Sidebar';
import { useAnnouncementQueue } from './useAnnouncementQueue';
import { usePromotions } from './usePromotions';
import { useSnapshotRefresh } from './useSnapshotRefresh';

const VIEWS: Record<ViewId, ComponentType> = {
  overview: OverviewView,
  connections: ConnectionsView,
  subscriptions: SubscriptionsView,
  usage: UsageView,
  announcements: AnnouncementsView,
  payment: PaymentView,
  backups: BackupsView,
  migration: SessionsView,
  discover: DiscoverView,
  settings: SettingsView,
};

export function Shell({
  snapshot,
  replaceSnapshot,
  updateSnapshot,
  onSignedOut,
  appearanceState,
}: {
  snapshot: DashboardSnapshot;
  replaceSnapshot: (snapshot: DashboardSnapshot) => void;
  updateSnapshot: (update: (current: DashboardSnapshot) => DashboardSnapshot) => void;
  onSignedOut: () => void;
  appearanceState: ReturnType<typeof useAppearance>;
}) {
  const notify = useNotify();
  const [view, setView] = useState<ViewId>(FIRST_VIEW);
  const [toolFilter, setToolFilter] = useState<Provider | null>(null);
  const [newConnectionTool, setNewConnectionTool] = useState<Provider | null>(null);
  const [historyPromptPending, setHistoryPromptPending] = useState(false);
  // Counts the prompt's "检查旧会话": each one starts the session view over, on the migration tool.
  const [migrationRequests, setMigrationRequests] = useState(0);
  const [historyBackups, setHistoryBackups] = useState<HistoryBackup[] | null>(null);
  const [configDirectories, setConfigDirectories] = useState<ConfigDirectoryInfo[] | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const contentRef = useRef<HTMLDivElement>(null);

  const accountKey = `${snapshot.account.id}@${snapshot.serverUrl}`;
  const promotions = usePromotions(accountKey, snapshot.serverUrl);
  const discoverPromotions = useMemo(() => promotionsOn(promotions, 'discover'), [promotions]);
  const shownView: ViewId = view === 'discover' && discoverPromotions.length === 0 ? 'overview' : view;
  const ShownView = VIEWS[shownView];

  const lowerUnread = useCallback(() => {
    updateSnapshot((current) => ({
      ...current,
      unreadAnnouncementCount: Math.max(0, current.unreadAnnouncementCount - 1),
    }));
  }, [updateSnapshot]);
  const queue = useAnnouncementQueue(accountKey, lowerUnread);

  const refresh = useSnapshotRefresh(replaceSnapshot);
  const reloadSnapshot = refresh.reload;

  const makeHistoryPromptPending = useCallback(() => {
    if (!historyPromptDismissed()) setHistoryPromptPending(true);
  }, []);

  const openView = useCallback((next: ViewId, options?: { toolFilter?: Provider | null }) => {
    setView(next);
    if (options && 'toolFilter' in options) setToolFilter(options.toolFilter ?? null);
  }, []);

  const selectFromSidebar = useCallback((next: ViewId) => {
    setView(next);
    if (next !== 'connections') setToolFilter(null);
  }, []);

  const activation = useActivation({ updateSnapshot, reloadSnapshot, makeHistoryPromptPending, notify });

  const openPromotion = useCallback(
    (promotion: Promotion) => {
      desktopApi.openExternal(promotion.targetUrl).catch((error) => notify('error', '无法打开链接', errorText(error)));
    },
    [notify],
  );

  const signOut = useCallback(async () => {
    setSigningOut(true);
    try {
      await desktopApi.logout();
      setView(FIRST_VIEW);
      onSignedOut();
    } catch (error) {
      notify('error', '退出失败', errorText(error));
      setSigningOut(false);
    }
  }, [notify, onSignedOut]);

  const reportUnreadCount = useCallback(
    (count: number) => updateSnapshot((current) => ({ ...current, unreadAnnouncementCount: count })),
    [updateSnapshot],
  );

  useEffect(() => {
    if (view === 'discover' && discoverPromotions.length === 0) setView('overview');
  }, [view, discoverPromotions.length]);

  useEffect(() => {
    contentRef.current?.scrollTo({ top: 0 });
  }, [shownView, toolFilter]);

  useCommand(
    () =>
      shownView === 'settings' || shownView === 'migration'
        ? Promise.all([desktopApi.listCodexHistoryBackups(), desktopApi.configDirectories()])
        : null,
    [shownView],
    {
      onAnswer: ([backups, directories]) => {
        setHistoryBackups(backups);
        setConfigDirectories(directories);
      },
      onFailure: (error) => notify('error', '无法读取设置状态', errorText(error)),
    },
  );

  useEffect(() => {
    const unsubscribe = [
      desktopApi.onRefreshRequested(() => void reloadSnapshot({ silent: true })),
      desktopApi.onOpenUsage(() => {
        setToolFilter(null);
        setView('usage');
      }),
      desktopApi.onOperationError((payload) => {
        notify('error', '菜单栏操作失败', typeof payload === 'string' ? payload : errorText(payload));
        // A switch from the menu bar may be done even though what followed it failed (the snapshot
        // it reads needs the relay): what the window shows is read again.
        void reloadSnapshot({ silent: true });
      }),
      desktopApi.onCodexSwitched(() => makeHistoryPromptPending()),
    ];
    return () => unsubscribe.forEach((stop) => stop());
  }, [reloadSnapshot, notify, makeHistoryPromptPending]);

  const closeHistoryPrompt = (openMigration: boolean) => {
    dismissHistoryPrompt();
    setHistoryPromptPending(false);
    if (openMigration) {
      // A preview kept by the migration view belongs to the old state of the sessions, and the view may
      // be showing its other tool: it is built anew even when it is the current view.
      setMigrationRequests((count) => count + 1);
      setView('migration');
    }
  };

  const { appearance, setAppearance, packs } = appearanceState;
  const value: ShellValue = {
    snapshot,
    replaceSnapshot,
    updateSnapshot,
    reloadSnapshot,
    view: shownView,
    openView,
    toolFilter,
    setToolFilter,
    // The dialog opens over whatever view is shown; creating a connection then shows it in its view.
    openNewConnection: (tool = 'codex') => setNewConnectionTool(tool),
    activation,
    promotions,
    openPromotion,
    makeHistoryPromptPending,
    historyBackups,
    configDirectories,
    reportUnreadCount,
    appearance,
    setAppearance,
    themePacks: packs,
    signOut,
    signingOut,
  };

  const activeConnections = snapshot.connections.filter((c) => c.state === 'active').length;
  const badges = {
    connections: activeConnections,
    announcements: Math.min(99, snapshot.unreadAnnouncementCount),
  };

  return (
    <ShellContext.Provider value={value}>
      <div className="shell" data-phase="shell">
        <Sidebar
          view={shownView}
          badges={badges}
          showDiscover={discoverPromotions.length > 0}
          account={snapshot.account}
          onSelect={selectFromSidebar}
          onNewConnection={() => value.openNewConnection('codex')}
        />
        <div className="shell-main">
          {/* The native window keeps its title bar on Linux; this bar carries the status only. */}
          <header className="title-bar">
            <span className="title-bar-name">Orvane</span>
            <span className="status-chip">
              <span className="status-dot" /> 已连接
            </span>
          </header>
          <div className="shell-content" ref={contentRef}>
            {refresh.failure !== null && (
              <section className="refresh-failure" role="alert" data-testid="refresh-failure">
                <AlertTriangle size={18} aria-hidden />
                <div>
                  <strong>刷新失败：{refresh.failure}</strong>
                  <p>这里显示上次读取的数据和本机刚完成的更改；恢复连接后会自动刷新。</p>
                </div>
                <button
                  type="button"
                  className="button secondary compact"
                  {...busyProps(refresh.retrying)}
                  onClick={() => void reloadSnapshot({ silent: true })}
                >
                  {refresh.retrying ? '正在重试…' : '立即重试'}
                </button>
              </section>
            )}
            {historyPromptPending && (
              <section className="history-prompt" data-testid="history-prompt">
                <History size={20} />
                <div>
                  <strong>可以找回旧版 Codex 会话</strong>
                  <p>将旧对话迁移到当前连接。</p>
                </div>
                <button type="button" className="button primary" onClick={() => closeHistoryPrompt(true)}>
                  检查旧会话
                </button>
                <button type="button" className="button ghost" onClick={() => closeHistoryPrompt(false)}>
                  暂不
                </button>
              </section>
            )}
            {/* The next view replaces the last one at once and comes in already readable (see view-in). */}
            <div key={shownView} className="view" data-view={shownView} data-presence="entering">
              <ShownView key={shownView === 'migration' ? migrationRequests : 0} />
            </div>
          </div>
        </div>
      </div>
      {newConnectionTool && (
        <NewConnectionDialog
          key={newConnectionTool}
          initialTool={newConnectionTool}
          onClose={() => setNewConnectionTool(null)}
          onUseOfficial={(connection) => void activation.activate(connection)}
        />
      )}
      {queue.head && (
        <AnnouncementDialog
          announcement={queue.head}
          form="startup"
          busy={queue.busy}
          onClose={queue.drop}
          onMarkRead={() => void queue.acknowledge()}
        />
      )}
    </ShellContext.Provider>
  );
}
