// Weight of the page as the user's machine receives it: the Brotli size of the built JavaScript, CSS and
// images, against a bare React page (one element rendered into #root) built with the same Vite
// configuration in a temporary folder. Both are built fresh here, so the ratio compares like with like.
// Usage: node scripts/bench-bundle.mjs   (from frontend/; leaves dist/ alone)
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { build } from 'vite';

const frontend = resolve(fileURLToPath(new URL('..', import.meta.url)));
const configFile = join(frontend, 'vite.config.ts');

// Quality 11 is what the `brotli` command and a web server's static precompression use.
const brotli = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

async function buildInto(root, outDir) {
  await build({ root, configFile, logLevel: 'error', build: { outDir, emptyOutDir: true } });
  const sizes = { js: 0, css: 0, other: 0, raw: 0, text: '' };
  const assets = join(outDir, 'assets');
  for (const name of readdirSync(assets)) {
    const bytes = readFileSync(join(assets, name));
    const kind = extname(name) === '.js' ? 'js' : extname(name) === '.css' ? 'css' : 'other';
    sizes[kind] += brotli(bytes);
    sizes.raw += bytes.length;
    if (kind === 'js') sizes.text += bytes.toString('utf8');
  }
  return sizes;
}

function writeBarePage(dir) {
  mkdirSync(join(dir, 'src'));
  // The bare page resolves React from the front end's own packages, so both use the same versions.
  symlinkSync(join(frontend, 'node_modules'), join(dir, 'node_modules'), 'dir');
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="UTF-8" /><title>bare</title></head>' +
      '<body><div id="root"></div><script type="module" src="/src/main.jsx"></script></body></html>\n',
  );
  writeFileSync(
    join(dir, 'src', 'main.jsx'),
    "import { StrictMode } from 'react';\nimport { createRoot } from 'react-dom/client';\n" +
      "createRoot(document.getElementById('root')).render(<StrictMode><h1>Hello</h1></StrictMode>);\n",
  );
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

const work = mkdtempSync(join(tmpdir(), 'bench-bundle-'));
try {
  const bareDir = join(work, 'bare');
  mkdirSync(bareDir);
  writeBarePage(bareDir);
  const page = await buildInto(frontend, join(work, 'page-dist'));
  const bare = await buildInto(bareDir, join(work, 'bare-dist'));
  const total = (sizes) => sizes.js + sizes.css + sizes.other;
  // The ratio stands only when the floor is what it claims: React's renderer built into its script
  // (its version string stays in a production build), rendering the bare element.
  const reactVersion = JSON.parse(readFileSync(join(frontend, 'node_modules/react-dom/package.json'), 'utf8')).version;
  const floorOk = bare.text.includes(reactVersion) && bare.text.includes('Hello') && bare.js > 10 * 1024;
  console.log(`page  JS ${kib(page.js)}  CSS ${kib(page.css)}  images ${kib(page.other)}  total ${kib(total(page))}  (${kib(page.raw)} raw)`);
  console.log(`bare  total ${kib(total(bare))}  (${kib(bare.raw)} raw)`);
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} (sizes do not depend on it)`);
  if (!floorOk) {
    console.error(`bench-bundle: the bare page's script (${kib(bare.js)}) does not hold React rendering its element: no ratio`);
    process.exitCode = 1;
  } else {
    console.log(`ratio ${(total(page) / total(bare)).toFixed(2)}x  (JS+CSS only ${((page.js + page.css) / (bare.js + bare.css)).toFixed(2)}x)`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
