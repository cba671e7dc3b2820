import { motion } from 'framer-motion';
import brandmark from '../../assets/orvane-brandmark.png';

/** The menu-bar window's page. */
export function Popover() {
  return (
    <motion.main className="orvane-shell orvane-popover" initial={{ opacity: 0 }} animate={{ opacity: 1 }} data-testid="app-ready">
      <img src={brandmark} width={64} height={64} alt="" />
      <h1 className="text-2xl font-semibold">额度状态</h1>
    </motion.main>
  );
}
