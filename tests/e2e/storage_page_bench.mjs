// `scan_codex_storage` as the page waits for it: the real application over a generated Codex home,
// the call made through the page's bridge exactly as the front end makes it, timed in the page from
// the call to its answer. Beside it, in the same page, what JSON.parse of an answer of that size
// costs. A benchmark, not a test; scripts/bench-storage runs it inside the test session.
// Usage: node tests/e2e/storage_page_bench.mjs <codex-root> [rounds=5] [application binary]
//   <codex-root>/.codex is the Codex home (as orvane_storage_bench generate writes it).
import { join, resolve } from 'node:path';
import { APP, makeHome, startSession } from './harness.mjs';

const root = resolve(process.argv[2] ?? '');
const rounds = Number(process.argv[3] ?? 5);
const app = resolve(process.argv[4] ?? APP);
if (!process.argv[2] || !(rounds > 0)) {
  console.error('usage: node storage_page_bench.mjs <codex-root> [rounds]');
  process.exit(2);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const home = makeHome();
let session;
try {
  session = await startSession(home, { env: { CODEX_HOME: join(root, '.codex') }, launcher: [app] });
  const result = await session.executeAsync(
    `
    const [rounds, done] = arguments;
    (async () => {
      const bridge = window.__ORVANE__;
      const scan = () => bridge.invoke('scan_codex_storage', {});
      // The first call pays for warming the file cache and the command's pool.
      const first = await scan();
      const calls = [];
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        await scan();
        calls.push(performance.now() - t);
      }
      const text = JSON.stringify(first);
      const asJson = [];
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        JSON.parse(text);
        asJson.push(performance.now() - t);
      }
      done({ calls, asJson, bytes: new TextEncoder().encode(text).length, sessions: first.sessions?.length ?? null });
    })().catch((e) => done({ error: String(e) }));`,
    [rounds],
  );
  if (result.error) throw new Error(result.error);
  console.log(
    `page_ms=${median(result.calls).toFixed(1)} page_min_ms=${Math.min(...result.calls).toFixed(1)} ` +
      `json_parse_ms=${median(result.asJson).toFixed(1)} ` +
      `bytes=${result.bytes} sessions=${result.sessions}`,
  );
} finally {
  await session?.close();
  await home.cleanup();
}
