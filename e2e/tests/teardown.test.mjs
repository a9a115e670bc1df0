// The harness lets a test file end promptly whatever its clean-up meets: a failing or hanging close of
// the program, fixture servers with connections still open, a program that does not exit.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { groupAlive, launch, removeDir, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay } from '../lib/display.mjs';
import { E2E_ROOT } from '../lib/paths.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { tempDir } from '../lib/temp.mjs';
import { waitUntil } from '../lib/wait.mjs';

after(() => stopDisplay());

/** Runs a test file in a process of its own, killing it after `limitMs`; how it ended and how long it took. */
function runTestFile(file, env, limitMs) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    // Without the runner's mark of a file it runs, the child runs the file itself instead of refusing.
    const { NODE_TEST_CONTEXT, ...ours } = process.env;
    const child = spawn(process.execPath, ['--test', '--test-reporter=tap', file], {
      cwd: E2E_ROOT,
      env: { ...ours, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    let killed = false;
    const timer = setTimeout(() => {
      killed = true;
      process.kill(-child.pid, 'SIGKILL');
    }, limitMs);
    child.once('error', reject);
    child.once('close', (status) => {
      clearTimeout(timer);
      resolve({ status, killed, output, ms: Date.now() - started });
    });
  });
}

describe('clean-up steps', () => {
  test('every step runs after one that fails or hangs, and the failures are reported', async () => {
    const ran = [];
    const started = Date.now();
    await assert.rejects(
      closeAll(
        { timeoutMs: 300 },
        () => ran.push('first'),
        () => Promise.reject(new Error('first failure')),
        null,
        () => new Promise(() => ran.push('hanging')),
        async () => ran.push('last'),
      ),
      (error) => {
        assert.ok(error instanceof AggregateError, String(error));
        assert.equal(error.errors.length, 2);
        assert.match(error.message, /first failure/);
        assert.match(error.message, /did not end within 300 ms/);
        return true;
      },
    );
    assert.deepEqual(ran, ['first', 'hanging', 'last']);
    assert.ok(Date.now() - started < 5_000);
    await assert.rejects(closeAll(() => { throw new Error('alone'); }), { message: 'alone' });
    await closeAll(() => undefined, undefined);
  });

  test('closing a fixture server drops a connection whose answer is still being sent', async () => {
    const server = await listenLoopback(http.createServer((req, res) => res.writeHead(200).write('part')));
    const agent = new http.Agent({ keepAlive: true });
    try {
      const ended = new Promise((resolve) => {
        const request = http.get(`${server.url}/`, { agent }, (res) => {
          res.once('data', () => server.close().then(() => resolve('closed')));
          res.on('error', () => {});
        });
        request.on('error', () => {});
      });
      let timer;
      const limit = new Promise((resolve) => (timer = setTimeout(() => resolve('still waiting'), 5_000)));
      assert.equal(await Promise.race([ended, limit]), 'closed');
      clearTimeout(timer);
    } finally {
      agent.destroy();
    }
  });
});

describe('a test file whose clean-up fails', () => {
  // Within seconds of its last step; a file that hung would be stopped here at the limit.
  const LIMIT_MS = 90_000;

  for (const [how, reported] of [
    ['throws', /closing the program failed on purpose/],
    ['hangs', /did not end within 2000 ms/],
  ]) {
    test(`ends with its failure reported when closing the program ${how}, and the program is gone`, async () => {
      const dir = tempDir('corvane-e2e-teardown-');
      try {
        const pidFile = path.join(dir, 'pid');
        const run = await runTestFile('tests/fixtures/failing-close.mjs', { CLOSE: how, PID_FILE: pidFile }, LIMIT_MS);
        assert.equal(run.killed, false, `the file did not end within ${LIMIT_MS} ms:\n${run.output}`);
        assert.equal(run.status, 1, run.output);
        assert.match(run.output, /^\s*not ok \d+ - fails$/m);
        assert.match(run.output, /this step fails on purpose/);
        assert.match(run.output, reported);
        assert.match(run.output, /^# fail [1-9]/m);
        const pid = Number(readFileSync(pidFile, 'utf8'));
        assert.ok(pid > 0);
        // The end of the file's process kills what it left running, its program included.
        await waitUntil(() => !groupAlive(pid), 'the program and its helpers are gone');
        console.log(`# ${how}: the file ended ${run.ms} ms after it started`);
      } finally {
        removeDir(dir);
      }
    });
  }
});

describe('closing a program that does not exit', () => {
  test('kills it and its process group after a bounded wait', async () => {
    const app = await launch();
    let pid = 0;
    try {
      await waitForApp(app.driver);
      pid = app.pid();
      process.kill(pid, 'SIGSTOP');
      const started = Date.now();
      const closed = await app.close();
      const ms = Date.now() - started;
      assert.equal(closed.timedOut, true, JSON.stringify(closed));
      assert.ok(ms < 60_000, `close took ${ms} ms`);
      await waitUntil(() => !groupAlive(pid), 'the program and its helpers are gone');
      console.log(`# close of a stopped program took ${ms} ms`);
    } finally {
      if (pid > 0 && groupAlive(pid)) process.kill(-pid, 'SIGKILL');
      await app.close();
    }
  });
});
