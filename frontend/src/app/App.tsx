import { useEffect, useState } from 'react';
import { motion } from 'framer-motion';
import { desktopApi } from '../shared/api/desktopApi';
import { errorText } from '../shared/format';
import brandmark from '../assets/orvane-brandmark.png';

/** The main window's first screen: shows that the native side answers. */
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    desktopApi
      .releaseChannelStatus()
      .then((status) => setVersion(status.currentVersion))
      .catch((e) => setError(errorText(e)));
  }, []);

  return (
    <motion.main className="orvane-shell" initial={{ opacity: 0 }} animate={{ opacity: 1 }} data-testid="app-ready">
      <img src={brandmark} width={64} height={64} alt="" />
      <h1 className="text-2xl font-semibold">Orvane</h1>
      {version && <p className="text-sm" style={{ color: 'var(--muted)' }}>版本 {version}</p>}
      {error && <p role="alert">{error}</p>}
    </motion.main>
  );
}
