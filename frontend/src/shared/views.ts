// The views of the main window, their sidebar labels and sections.

export type ViewId =
  | 'overview'
  | 'connections'
  | 'subscriptions'
  | 'usage'
  | 'announcements'
  | 'payment'
  | 'backups'
  | 'migration'
  | 'discover'
  | 'settings';

export const VIEW_SECTIONS: readonly { title: string; views: readonly { id: ViewId; label: string }[] }[] = [
  {
    title: '工作区',
    views: [
      { id: 'overview', label: '概览' },
      { id: 'connections', label: '连接' },
      { id: 'subscriptions', label: '我的订阅' },
      { id: 'usage', label: '使用记录' },
    ],
  },
  {
    title: '账户',
    views: [
      { id: 'announcements', label: '公告' },
      { id: 'payment', label: '充值与订阅' },
    ],
  },
  {
    title: '工具',
    views: [
      { id: 'backups', label: '配置备份' },
      { id: 'migration', label: '会话管理' },
      { id: 'discover', label: '更多工具' },
    ],
  },
  { title: '偏好设置', views: [{ id: 'settings', label: '设置' }] },
];

export const FIRST_VIEW: ViewId = 'overview';
