import { useEffect, useState } from 'react';
import { motion } from 'framer-motion';
import { errorText, invoke, windowLabel } from './bridge';
import brandmark from './assets/orvane-brandmark.png';

interface ReleaseChannelStatus {
  configured: boolean;
  currentVersion: string;
}

/** The first screen: shows that the native side answers. The full views replace it later. */
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const popover = windowLabel() === 'menubar';

  useEffect(() => {
    // Marks the first frame after the first render (read by the start-up benchmark).
    requestAnimationFrame(() => performance.mark('orvane:first-paint'));
  }, []);

  useEffect(() => {
    invoke<ReleaseChannelStatus>('release_channel_status')
      .then((status) => setVersion(status.currentVersion))
      .catch((e) => setError(errorText(e)));
  }, []);

  return (
    <motion.main
      className={popover ? 'orvane-shell orvane-popover' : 'orvane-shell'}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      data-testid="app-ready"
    >
      <img src={brandmark} width={64} height={64} alt="" />
      <h1 className="text-2xl font-semibold">{popover ? '额度状态' : 'Orvane'}</h1>
      {version && <p className="text-sm" style={{ color: 'var(--muted)' }}>版本 {version}</p>}
      {error && <p role="alert">{error}</p>}
    </motion.main>
  );
}
