import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { CrashGuard } from './app/CrashGuard';
import { Popover } from './features/popover/Popover';
import { desktopApi } from './shared/api/desktopApi';
import { ignorePressesOfUnavailableControls } from './shared/ui/busy';
import './index.css';
import './shared/ui/forms.css';

const popover = desktopApi.windowLabel() === 'menubar';
if (popover) document.documentElement.classList.add('tray-window');

// A file dropped on the page must not replace it (the web view would otherwise open the file).
for (const type of ['dragover', 'drop'] as const) {
  window.addEventListener(type, (event) => event.preventDefault());
}
ignorePressesOfUnavailableControls();

function Root() {
  useEffect(() => {
    // Marks the first frame after the first render (read by the start-up benchmark).
    requestAnimationFrame(() => performance.mark('orvane:first-paint'));
  }, []);
  return popover ? <Popover /> : <App />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <CrashGuard>
      <Root />
    </CrashGuard>
  </StrictMode>,
);
