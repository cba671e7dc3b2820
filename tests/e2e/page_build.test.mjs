// scripts/build-page builds the page only when what it is built from changed: here on a stand-in
// front end whose build writes dist/ and counts its runs, so a start with nothing changed costs no build.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const BUILD_PAGE = resolve(import.meta.dirname, '../../scripts/build-page');

describe('building the page', () => {
  let dir;
  const runs = () => readFileSync(join(dir, 'runs'), 'utf8').length;
  const build = () => {
    const out = spawnSync(BUILD_PAGE, [dir], { encoding: 'utf8', timeout: 60000 });
    assert.equal(out.status, 0, out.stderr);
    return runs();
  };
  const write = (file, text) => writeFileSync(join(dir, file), text);

  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'orvane-page-'));
    for (const sub of ['src', 'e2e', 'node_modules']) mkdirSync(join(dir, sub));
    write('package.json', JSON.stringify({ private: true, scripts: { build: 'node build.mjs' } }));
    write('package-lock.json', '{}');
    write('vite.config.ts', 'export default {};');
    write('src/main.tsx', 'console.log(1);');
    write('e2e/page.test.mjs', '// a page test');
    write('runs', '');
    write('build.mjs', `import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
      appendFileSync('runs', 'x');
      mkdirSync('dist', { recursive: true });
      writeFileSync('dist/index.html', '<!doctype html>');`);
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  it('builds once, then again only after a change to what the page is built from', () => {
    const steps = [
      ['first build', () => {}, 1],
      ['nothing changed', () => {}, 1],
      ['a source changed', () => write('src/main.tsx', 'console.log(2);'), 2],
      ['nothing changed again', () => {}, 2],
      ['the lock file changed', () => write('package-lock.json', '{"lockfileVersion":3}'), 3],
      ['a build setting changed', () => write('vite.config.ts', 'export default { base: "./" };'), 4],
      ['a page test changed', () => write('e2e/page.test.mjs', '// another page test'), 4],
      ['a new source', () => write('src/extra.ts', 'export {};'), 5],
      ['the built page was changed by hand', () => write('dist/index.html', 'edited'), 6],
      ['the built page was removed', () => rmSync(join(dir, 'dist'), { recursive: true }), 7],
      ['the packages were installed afresh', () => rmSync(join(dir, 'node_modules/.orvane-page-build')), 8],
      ['nothing changed at last', () => {}, 8],
    ];
    for (const [what, change, expected] of steps) {
      change();
      assert.equal(build(), expected, what);
    }
  });
});
