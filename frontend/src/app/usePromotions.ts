// The promotions of the signed-in account: the cached list of this server at once, then a fresh one.
import { useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import { useCommand } from '../shared/api/useCommand';
import { readPromotionCache, writePromotionCache } from '../shared/promotions/cache';
import { sanitizePromotions, type Promotion } from '../shared/promotions/sanitize';

export function usePromotions(accountKey: string, serverUrl: string): Promotion[] {
  const [items, setItems] = useState<Promotion[]>([]);
  useCommand(
    () => {
      setItems(readPromotionCache(serverUrl) ?? []);
      return desktopApi.promotions();
    },
    // Another account on the same server may be shown other promotions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [accountKey, serverUrl],
    {
      // Without a fresh list the cached one stays.
      onAnswer: (list) => {
        const clean = sanitizePromotions(list);
        writePromotionCache(serverUrl, clean);
        setItems(clean);
      },
    },
  );
  return items;
}
