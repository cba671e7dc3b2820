// Tools and partner offers the service lists for the desktop ("discover" promotions).
import { promotionsOn } from '../../shared/promotions/sanitize';
import { PromotionCard } from '../../shared/promotions/PromotionCard';
import { useShell } from '../../shared/shell';
import { ViewHeader } from '../../shared/ui/ViewHeader';

export function DiscoverView() {
  const { promotions, openPromotion } = useShell();
  const items = promotionsOn(promotions, 'discover');
  return (
    <>
      <ViewHeader eyebrow="DISCOVER" title="更多 Mobrin 工具" subtitle="由服务端维护的工具与合作推荐。" />
      <div className="promotion-grid" data-testid="discover-list">
        {items.map((item) => (
          <PromotionCard key={item.id} promotion={item} onOpen={openPromotion} />
        ))}
      </div>
    </>
  );
}
