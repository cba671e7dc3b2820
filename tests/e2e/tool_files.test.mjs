// The real binary meeting what may lie in the tools' folders: the temporary files a process that
// died mid-write left of ours are gone once it has started, other names stay, and a configuration
// file that is a FIFO does not hold up the page's calls.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, startSession } from './harness.mjs';

describe('tool files met at start-up', () => {
  const leftover = '.orvane-tmp-4242-0123456789abcdef';
  const foreign = '..env.tmp-0123abcd';
  let home;
  let session;
  let folders;
  before(async () => {
    home = makeHome();
    folders = [join(home.home, '.gemini'), join(home.dataDir, 'backups')];
    for (const dir of folders) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, leftover), 'GEMINI_API_KEY=sk-left-behind\n');
      writeFileSync(join(dir, foreign), 'not ours\n');
    }
    mkdirSync(join(home.home, '.codex'), { recursive: true });
    execFileSync('mkfifo', [join(home.home, '.codex', 'config.toml')]);
    session = await startSession(home);
  });
  after(async () => {
    await session?.close();
    await home?.cleanup();
  });

  it('removes our leftover temporary files and keeps other names', () => {
    for (const dir of folders) {
      assert.equal(existsSync(join(dir, leftover)), false, dir);
      assert.equal(existsSync(join(dir, foreign)), true, dir);
    }
  });

  it('exports diagnostics while the Codex configuration is a FIFO', async () => {
    const answer = await session.invoke('export_diagnostics');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const report = JSON.parse(readFileSync(answer.value.path, 'utf8'));
    assert.equal(report.providers[0].provider, 'codex');
    assert.equal(report.providers[0].runtimeMode, 'invalid');
  });
});
