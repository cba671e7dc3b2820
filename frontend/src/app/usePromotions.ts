// The promotions of the signed-in account: the cached list of this server at once, then a fresh one.
import { useEffect, useState } from 'react';
import { desktopApi } from '../shared/api/desktopApi';
import { readPromotionCache, writePromotionCache } from '../shared/promotions/cache';
import { sanitizePromotions, type Promotion } from '../shared/promotions/sanitize';

export function usePromotions(accountKey: string, serverUrl: string): Promotion[] {
  const [items, setItems] = useState<Promotion[]>([]);
  useEffect(() => {
    let live = true;
    const cached = readPromotionCache(serverUrl);
    setItems(cached ?? []);
    desktopApi.promotions().then(
      (list) => {
        if (!live) return;
        const clean = sanitizePromotions(list);
        writePromotionCache(serverUrl, clean);
        setItems(clean);
      },
      () => {
        if (live) setItems(cached ?? []);
      },
    );
    return () => {
      live = false;
    };
  }, [accountKey, serverUrl]);
  return items;
}
