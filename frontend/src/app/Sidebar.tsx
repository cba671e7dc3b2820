import {
  Activity,
  ArchiveRestore,
  BadgeCheck,
  Cable,
  Compass,
  History,
  LayoutDashboard,
  Megaphone,
  Plus,
  Settings,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import type { AccountSummary } from '../shared/api/types';
import { avatarInitials } from '../shared/format';
import { BrandMark } from '../shared/ui/BrandMark';
import { VIEW_SECTIONS, type ViewId } from '../shared/views';

const ICONS: Record<ViewId, LucideIcon> = {
  overview: LayoutDashboard,
  connections: Cable,
  subscriptions: BadgeCheck,
  usage: Activity,
  announcements: Megaphone,
  payment: Wallet,
  backups: ArchiveRestore,
  migration: History,
  discover: Compass,
  settings: Settings,
};

export function Sidebar({
  view,
  badges,
  showDiscover,
  account,
  onSelect,
  onNewConnection,
}: {
  view: ViewId;
  badges: Partial<Record<ViewId, number>>;
  showDiscover: boolean;
  account: AccountSummary;
  onSelect: (view: ViewId) => void;
  onNewConnection: () => void;
}) {
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <BrandMark size={34} />
        <div>
          <strong>Orvane</strong>
          <span>连接管理</span>
        </div>
      </div>
      <nav className="sidebar-nav" aria-label="主导航">
        {VIEW_SECTIONS.map((section) => (
          <div className="nav-section" key={section.title}>
            <p className="nav-section-title">{section.title}</p>
            {section.views
              .filter((entry) => entry.id !== 'discover' || showDiscover)
              .map((entry) => {
                const Icon = ICONS[entry.id];
                const badge = badges[entry.id] ?? 0;
                return (
                  <button
                    type="button"
                    key={entry.id}
                    className={entry.id === view ? 'nav-item active' : 'nav-item'}
                    aria-current={entry.id === view ? 'page' : undefined}
                    data-view={entry.id}
                    onClick={() => onSelect(entry.id)}
                  >
                    <Icon size={17} />
                    <span>{entry.label}</span>
                    {badge > 0 && (
                      <span className="nav-badge" data-testid={`badge-${entry.id}`}>
                        {badge}
                      </span>
                    )}
                  </button>
                );
              })}
          </div>
        ))}
      </nav>
      <div className="sidebar-footer">
        <button type="button" className="button primary wide" onClick={onNewConnection}>
          <Plus size={16} /> 新建连接
        </button>
        <button type="button" className="profile-button" onClick={() => onSelect('settings')} data-testid="profile-button">
          <span className="avatar">{avatarInitials(account.username)}</span>
          <span className="profile-text">
            <strong title={account.username}>{account.username}</strong>
            <span title={account.planLabel}>{account.planLabel}</span>
          </span>
        </button>
      </div>
    </aside>
  );
}
