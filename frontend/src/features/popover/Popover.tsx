import { motion } from 'framer-motion';
import { ThemeAssetsContext } from '../../shared/preferences/ThemeAssets';
import { useAppearance } from '../../shared/preferences/useAppearance';
import { BrandMark } from '../../shared/ui/BrandMark';

/** The menu-bar window's page; it follows the appearance the main window stores. */
export function Popover() {
  const { activePack } = useAppearance({ owner: false });
  return (
    <ThemeAssetsContext.Provider value={activePack?.assets ?? {}}>
      <motion.main className="orvane-popover" initial={{ opacity: 0 }} animate={{ opacity: 1 }} data-testid="app-ready">
        <BrandMark size={56} />
        <h1>额度状态</h1>
      </motion.main>
    </ThemeAssetsContext.Provider>
  );
}
