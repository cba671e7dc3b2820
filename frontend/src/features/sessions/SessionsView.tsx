// Codex conversations: bring back old conversations hidden by a connection switch, and manage the
// conversations and storage space on this machine.
import { HardDrive, History } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { HistoryMigration } from './HistoryMigration';
import { StorageManager } from './StorageManager';
import './sessions.css';

type Tool = 'migration' | 'storage';

export function SessionsView() {
  const [tool, setTool] = useState<Tool>('migration');
  // The manager is mounted the first time it is opened (which scans once) and then kept, so its scan and
  // the migration preview both survive switching between the two tools.
  const [storageOpened, setStorageOpened] = useState(false);
  const open = (next: Tool) => {
    setTool(next);
    if (next === 'storage') setStorageOpened(true);
  };

  return (
    <>
      <ViewHeader
        eyebrow="CODEX CONVERSATIONS"
        title="会话管理"
        subtitle="找回切换连接后看不到的旧对话，也可以管理本机对话和存储空间。"
        actions={<span className="chip">不会修改登录信息</span>}
      />
      <div className="sessions-tools">
        <ToolCard
          id="migration"
          active={tool === 'migration'}
          icon={<History size={18} />}
          question="看不到以前的对话？"
          title="迁移旧会话"
          detail="检查并一键找回切换连接后隐藏的旧对话"
          onOpen={() => open('migration')}
        />
        <ToolCard
          id="storage"
          active={tool === 'storage'}
          icon={<HardDrive size={18} />}
          question="对话太多、占用空间？"
          title="管理对话与空间"
          detail="查找旧对话、管理归档，并清理安全缓存"
          onOpen={() => open('storage')}
        />
      </div>
      <div hidden={tool !== 'migration'}>
        <HistoryMigration />
      </div>
      {storageOpened && (
        <div hidden={tool !== 'storage'}>
          <StorageManager />
        </div>
      )}
    </>
  );
}

function ToolCard({
  id,
  active,
  icon,
  question,
  title,
  detail,
  onOpen,
}: {
  id: Tool;
  active: boolean;
  icon: ReactNode;
  question: string;
  title: string;
  detail: string;
  onOpen: () => void;
}) {
  return (
    <div className={`panel sessions-tool-card${active ? ' active' : ''}`} data-tool={id} aria-current={active ? 'true' : undefined}>
      <span className="sessions-tool-icon">{icon}</span>
      <div className="sessions-tool-head">
        <span className="sessions-muted">{question}</span>
        <strong>{title}</strong>
      </div>
      {active ? (
        <span className="chip">当前功能</span>
      ) : (
        <button type="button" className="button secondary compact" onClick={onOpen}>
          打开
        </button>
      )}
      <span className="sessions-muted sessions-tool-detail">{detail}</span>
    </div>
  );
}
