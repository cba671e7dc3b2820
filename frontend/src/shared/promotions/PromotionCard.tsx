// A promotion as a card; its texts are service data and are rendered as text only.
import { Bot, ExternalLink, Globe, Link2, MessageCircle, Sparkles, Wrench, type LucideIcon } from 'lucide-react';
import type { Promotion, PromotionIcon } from './sanitize';

const ICONS: Record<PromotionIcon, LucideIcon> = {
  agent: Bot,
  chat: MessageCircle,
  globe: Globe,
  link: Link2,
  sparkles: Sparkles,
  tool: Wrench,
};

export function PromotionCard({
  promotion,
  compact = false,
  onOpen,
}: {
  promotion: Promotion;
  compact?: boolean;
  onOpen: (promotion: Promotion) => void;
}) {
  const Icon = ICONS[promotion.icon];
  return (
    <article className={compact ? 'promotion-card compact' : 'promotion-card'} data-promotion={promotion.id}>
      <div className="promotion-top">
        <span className="promotion-icon" aria-hidden>
          <Icon size={compact ? 18 : 22} />
        </span>
        {promotion.badge && <span className="tag">{promotion.badge}</span>}
      </div>
      <h3 className="clip" title={promotion.title}>
        {promotion.title}
      </h3>
      {promotion.summary && <p>{promotion.summary}</p>}
      <button type="button" className="button secondary promotion-cta" onClick={() => onOpen(promotion)}>
        {promotion.ctaLabel}
        <ExternalLink size={14} />
      </button>
    </article>
  );
}
