// What keeps end-to-end runs apart: each run has a network of its own (its relay may take the fixed
// discovery port while another run on the machine holds the same port), and a test's clean-up ends
// every process that runs with its HOME before removing it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { launch, makeHome, processesOf, waitFor } from './harness.mjs';

describe('isolation of a run', () => {
  it('runs in a network namespace that has only loopback', () => {
    const interfaces = readFileSync('/proc/self/net/dev', 'utf8')
      .split('\n')
      .slice(2)
      .map((line) => line.split(':')[0].trim())
      .filter(Boolean);
    assert.deepEqual(interfaces, ['lo']);
  });

  it('clean-up ends the application, its web processes and any other process of the HOME first', async () => {
    const home = makeHome();
    const app = launch(home, ['--background']);
    // Stands for a helper that keeps writing into the HOME after the application is gone.
    const writer = spawn('sh', ['-c', 'while :; do : > "$HOME/.cache/w.$(date +%N)"; sleep 0.01; done'], {
      env: { ...process.env, ...home.env },
      detached: true,
      stdio: 'ignore',
    });
    writer.unref();
    try {
      // The writer's short-lived children come and go between the listing and the read.
      const commandOf = (pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        } catch {
          return '';
        }
      };
      const web = await waitFor(
        () => processesOf(home).some((pid) => commandOf(pid).includes('WebKitWebProcess')),
        30000,
      );
      assert.ok(web, 'the application started a web process');
      await home.cleanup();
      assert.deepEqual(processesOf(home), []);
      assert.equal(existsSync(home.home), false);
      assert.notEqual(app.exitCode ?? app.signalCode, null);
    } finally {
      try {
        process.kill(writer.pid, 'SIGKILL');
      } catch {
        // ended by the clean-up
      }
      await home.cleanup();
    }
  });
});
