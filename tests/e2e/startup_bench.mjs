// Start-up against its floor (a benchmark, not a test): from launching the application with a fresh
// HOME, signed out, its relay answering at once, to its main window showing the sign-in form drawn
// (the application reports it with ORVANE_REPORT_FIRST_SCREEN set), against a minimal GTK + WebKitGTK
// program that shows a window whose page holds a two-field form (tests/bench/startup_floor.c).
// Runs are interleaved rounds, each taking the programs in a turning order; a build's ratio is the
// median of its rounds' ratios to the floor of the same round. A round counts only when the floor
// showed its form in a mapped window and each build its sign-in screen.
// Run by scripts/bench-startup:  node tests/e2e/startup_bench.mjs <rounds>   (STARTUP_FLOOR names the
// floor's executable; ORVANE_APP another build of the application to measure instead of this one;
// ORVANE_COMPARE_APP a second build measured in the same rounds, an older one say)
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { createInterface } from 'node:readline';
import { APP, appEnv, makeHome } from './harness.mjs';
import { discoveryBase, serveRelay } from './relay_stand_in.mjs';

const rounds = Number(process.argv[2] ?? 7);
const floorProgram = process.env.STARTUP_FLOOR;
if (!floorProgram) throw new Error('STARTUP_FLOOR must name the floor program (scripts/bench-startup builds it)');
const builds = [{ name: 'this build', program: process.env.ORVANE_APP ?? APP }];
if (process.env.ORVANE_COMPARE_APP) builds.push({ name: 'compared build', program: process.env.ORVANE_COMPARE_APP });

const policy = {
  schema_version: 1, current_version: '0.1.0', latest_version: '0.1.0', minimum_supported_version: '0.1.0',
  update_available: false, update_required: false, enforcement_enabled: false,
};

function startRelay(base) {
  const routes = {
    'GET /api/v1/desktop/discovery': { control_plane_url: base, schema_version: 1 },
    'GET /api/v1/desktop/update-policy': policy,
  };
  return serveRelay(({ route, json, reply }) => {
    const data = routes[route];
    if (data === undefined) return reply(404, `no route ${route}`);
    return json(200, { code: 0, data });
  }, {}, { port: Number(new URL(base).port) });
}

/** Launches `program` with a fresh HOME; resolves with the milliseconds to its report line and the line. */
async function timeToReport(program, env = {}) {
  const home = makeHome();
  try {
    const start = performance.now();
    const child = spawn(program, [], { env: appEnv(home, env), stdio: ['ignore', 'pipe', 'ignore'] });
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${program}: no report within 60 s`)), 60_000);
      createInterface({ input: child.stdout }).on('line', (text) => {
        if (!text.startsWith('first_screen=')) return;
        clearTimeout(timer);
        resolve(text);
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`${program} ended (${code}) before its report`));
      });
    });
    const ms = performance.now() - start;
    return { ms, line };
  } finally {
    await home.cleanup();
  }
}

const field = (line, name) => new RegExp(`\\b${name}=(\\S+)`).exec(line)?.[1];
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');

async function runFloor() {
  const run = await timeToReport(floorProgram);
  if (Number(field(run.line, 'inputs')) < 2 || field(run.line, 'mapped') !== '1') {
    throw new Error(`the floor did not show its form in a mapped window: ${run.line}`);
  }
  return run.ms;
}

async function runBuild(build) {
  const run = await timeToReport(build.program, { ORVANE_REPORT_FIRST_SCREEN: '1' });
  if (field(run.line, 'first_screen') !== 'signin') {
    throw new Error(`${build.program} showed ${run.line}, not the sign-in form`);
  }
  return run.ms;
}

const relay = await startRelay(discoveryBase());
const loadStart = load();
const floorMs = [];
for (const build of builds) Object.assign(build, { ms: [], ratios: [] });
try {
  // One launch of each first, not counted: the first start of a web process after a build reads its
  // files from disk.
  await runFloor();
  for (const build of builds) await runBuild(build);
  const programs = [null, ...builds];  // null: the floor
  for (let i = 0; i < rounds; i++) {
    // Each program goes first in turn, so none always starts on a machine the one before left busy.
    const order = programs.map((_, k) => programs[(i + k) % programs.length]);
    const times = new Map();
    for (const program of order) times.set(program, program === null ? await runFloor() : await runBuild(program));
    const floor = times.get(null);
    floorMs.push(floor);
    for (const build of builds) {
      build.ms.push(times.get(build));
      build.ratios.push(times.get(build) / floor);
    }
  }
} finally {
  relay.server.close();
}
console.log(`${rounds} interleaved rounds, medians (load average ${loadStart} at the start, ${load()} at the end):`);
console.log(`  floor (GTK + WebKitGTK window with a form)   ${median(floorMs).toFixed(0)} ms`);
for (const build of builds) {
  console.log(`  ${build.name}: launch to a usable sign-in form   ${median(build.ms).toFixed(0)} ms   ${build.program}`);
  console.log(`    ratio ${median(build.ratios).toFixed(2)}x (goal 1.5x)   rounds: ${build.ratios.map((r) => r.toFixed(2)).join(' ')}`);
}
