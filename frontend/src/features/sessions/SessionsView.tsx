// Codex conversations: bring back old conversations hidden by a connection switch.
import { History } from 'lucide-react';
import { ViewHeader } from '../../shared/ui/ViewHeader';
import { HistoryMigration } from './HistoryMigration';
import './sessions.css';

export function SessionsView() {
  return (
    <>
      <ViewHeader
        eyebrow="CODEX CONVERSATIONS"
        title="会话管理"
        subtitle="找回切换连接后看不到的旧对话，也可以管理本机对话和存储空间。"
        actions={<span className="chip">不会修改登录信息</span>}
      />
      <div className="sessions-tools">
        <div className="panel sessions-tool-card active">
          <History size={18} />
          <div>
            <span className="sessions-muted">看不到以前的对话？</span>
            <strong>迁移旧会话</strong>
            <span className="sessions-muted">检查并一键找回切换连接后隐藏的旧对话</span>
          </div>
          <span className="chip">当前功能</span>
        </div>
      </div>
      <HistoryMigration />
    </>
  );
}
