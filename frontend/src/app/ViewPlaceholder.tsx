// Views whose pages are not part of this build yet: their heading, and where to reach them meanwhile.
import { Construction } from 'lucide-react';
import { ViewHeader } from '../shared/ui/ViewHeader';
import type { ViewId } from '../shared/views';

const HEADINGS: Partial<Record<ViewId, [string, string, string]>> = {
  connections: ['CONNECTIONS', '连接', '管理 Codex、Claude Code 与 Gemini CLI 连接。'],
  subscriptions: ['MY SUBSCRIPTIONS', '我的订阅', '查看额度周期、有效期和可用重置次数。'],
  usage: ['OBSERVABILITY', '使用记录', '查看当前账号的请求、费用、耗时与服务端脱敏异常。'],
  announcements: ['ANNOUNCEMENTS', '公告', '查看与你的账户和订阅相关的平台通知。'],
  payment: ['PAYMENT', '充值与订阅', '套餐和支付方式来自当前服务端配置。'],
  backups: ['RECOVERY', '配置备份', '每份备份都在本机加密保存，不会上传到服务器。'],
  migration: ['CODEX CONVERSATIONS', '会话管理', '找回切换连接后看不到的旧对话，也可以管理本机对话和存储空间。'],
};

export function ViewPlaceholder({ view }: { view: ViewId }) {
  const [eyebrow, title, subtitle] = HEADINGS[view] ?? ['', '', ''];
  return (
    <>
      <ViewHeader eyebrow={eyebrow} title={title} subtitle={subtitle} />
      <section className="panel empty-panel">
        <Construction size={28} />
        <strong>此页面尚未包含在当前版本中</strong>
        <p>对应功能将在后续版本中提供。</p>
      </section>
    </>
  );
}
