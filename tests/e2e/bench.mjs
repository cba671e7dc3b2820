// Measures the shell: IPC round trips through the real page (1000 sequential, 1000 concurrent),
// start to first paint, and resident memory of the native process and its web process.
// Run inside the test session:  scripts/with-test-session node tests/e2e/bench.mjs <build-dir>
import { readdirSync, readFileSync } from 'node:fs';
import { APP, launch, makeHome, startSession, stopChild, visibleWindows, waitFor } from './harness.mjs';

function processesOf(home) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(`HOME=${home.home}`)) continue;
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      found.push({ pid, cmd, rssMiB: rss / 1024 });
    } catch {
      // gone
    }
  }
  return found;
}

const home = makeHome();
const results = {};
try {
  const t0 = performance.now();
  const session = await startSession(home);
  results.sessionToReadyMs = performance.now() - t0;
  // Navigation start to the first frame after React's first render.
  results.navigationToFirstPaintMs = await waitFor(() =>
    session.execute("const p = performance.getEntriesByName('orvane:first-paint')[0]; return p ? p.startTime : null;"),
  );
  results.navigationToFirstContentfulPaintMs = await waitFor(() =>
    session.execute("const p = performance.getEntriesByName('first-contentful-paint')[0]; return p ? p.startTime : null;"),
  );
  const timing = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const bridge = window.__ORVANE__;
      for (let i = 0; i < 50; i++) await bridge.invoke('release_channel_status', {});
      let t = performance.now();
      for (let i = 0; i < 1000; i++) await bridge.invoke('release_channel_status', {});
      const sequential = performance.now() - t;
      t = performance.now();
      await Promise.all(Array.from({ length: 1000 }, () => bridge.invoke('release_channel_status', {})));
      const concurrent = performance.now() - t;
      done({ sequential, concurrent });
    })();`);
  results.ipc1000SequentialMs = timing.sequential;
  results.ipcPerCallSequentialMs = timing.sequential / 1000;
  results.ipc1000ConcurrentMs = timing.concurrent;
  const procs = processesOf(home);
  results.nativeRssMiB = procs.find((p) => p.cmd === APP)?.rssMiB;
  results.webProcessRssMiB = procs.filter((p) => p.cmd.includes('WebKitWebProcess')).reduce((s, p) => s + p.rssMiB, 0);
  await session.close();
  await home.cleanup();

  // Direct launch (no driver): process start to the main window being mapped.
  const home2 = makeHome();
  const start = performance.now();
  const app = launch(home2, []);
  await waitFor(() => visibleWindows('Orvane').length > 0, 20000, 10);
  results.launchToWindowShownMs = performance.now() - start;
  await new Promise((r) => setTimeout(r, 2000));
  results.nativeRssAfterStartMiB = processesOf(home2).find((p) => p.cmd === APP)?.rssMiB;
  await stopChild(app);
  await home2.cleanup();
} finally {
  await home.cleanup();
}
for (const [k, v] of Object.entries(results)) console.log(`${k}: ${typeof v === 'number' ? v.toFixed(2) : v}`);
