// Restart asked for by the page: the window closes and the program comes back in a new window on the same profile.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { invoke, launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, ensureDisplay, pictureDifference, screenshot, stopDisplay } from '../lib/display.mjs';
import { painted, waitFor, waitUntil } from '../lib/wait.mjs';

after(() => stopDisplay());

const WAIT_MS = 30_000;

/** The program's top-level windows on the display: [{id, pid}]. */
function programWindows(displayName) {
  const env = { ...process.env, DISPLAY: displayName };
  const tree = spawnSync('xwininfo', ['-root', '-tree', '-int'], { env, encoding: 'utf8' }).stdout ?? '';
  const windows = [];
  for (const line of tree.split('\n')) {
    // The window class is the desktop entry's, com.halbryn.dev.
    const match = /^\s+(\d+) ".*": \("com\.halbryn\.dev" /.exec(line);
    if (!match) continue;
    const props = spawnSync('xprop', ['-id', match[1], '_NET_WM_PID', 'WM_STATE'], { env, encoding: 'utf8' }).stdout ?? '';
    const pid = /_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(props);
    // Only mapped client windows carry WM_STATE Normal.
    if (pid && /window state: Normal/.test(props)) windows.push({ id: Number(match[1]), pid: Number(pid[1]) });
  }
  return windows;
}

/** The live WebKit helper processes a program has started (ended ones waiting to be reaped left out). */
function childPids(pid) {
  const out = spawnSync('ps', ['-o', 'pid=,stat=', '--ppid', String(pid)], { encoding: 'utf8' }).stdout ?? '';
  return out
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([child, stat]) => Number(child) > 0 && !stat?.startsWith('Z'))
    .map(([child]) => Number(child));
}

function threads(pid) {
  return readdirSync(`/proc/${pid}/task`).map(Number);
}

function openFiles(pid) {
  const dir = `/proc/${pid}/fd`;
  const files = [];
  for (const fd of readdirSync(dir)) {
    try {
      files.push(readlinkSync(path.join(dir, fd)));
    } catch {
      // Closed meanwhile.
    }
  }
  return files;
}

/**
 * A picture of the screen once it shows the page at rest. The window's frames reach the screen
 * some time after the page has drawn them (on a loaded machine a picture taken then can still show
 * the frame before), so it is the first of two pictures, a painted frame apart, that agree.
 */
async function settledScreen(driver, name) {
  let previous = null;
  let turn = 0;
  return waitUntil(async () => {
    await painted(driver);
    const current = await screenshot(`${name}-${turn++ % 2}`);
    const settled = previous !== null && pictureDifference(previous, current) < 0.001;
    previous = current;
    return settled && current;
  }, 'the screen showing the page at rest', WAIT_MS);
}

test('restart from the page closes the window and starts the program again on the same profile', async (t) => {
  const display = await ensureDisplay();
  const profileDir = makeProfile();
  const database = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
  const app = await launch(profileDir);
  let pid = 0;
  try {
    await captureOnFailure('process-restart', t, async () => {
      await waitForApp(app.driver);
      const [first] = await waitUntil(() => {
        const list = programWindows(display.name);
        return list.length === 1 && list;
      }, 'the first window', WAIT_MS);
      pid = first.pid;
      const helpersBefore = childPids(pid);
      const threadsBefore = threads(pid);
      assert.ok(helpersBefore.length > 0, 'the first run has its web process');
      // The home page as the first run shows it once loaded: the library read (it draws nothing
      // before, and no skeleton either), its empty state in place of the skeleton, its fonts in
      // and nothing moving.
      await waitFor(
        app.driver,
        `return !!document.querySelector('app-home .shortcuts') && !!document.querySelector('app-home .empty-state') && !document.querySelector('.skeleton') && document.fonts.status === 'loaded';`,
        Boolean,
        'the home page loaded',
      );
      const before = await settledScreen(app.driver, 'process-restart-before');

      // The answer races the window closing: the script's result may be lost with the page.
      const answer = await invoke(app.driver, 'plugin:process|restart').catch((error) => ({ lost: error.name }));
      if (!answer.lost) assert.deepEqual(answer, { ok: true, value: null });

      // The program image is replaced (exec keeps the process id): none of the old
      // threads is left, the old web processes end and new ones start.
      await waitUntil(() => threads(pid).every((tid) => tid === pid || !threadsBefore.includes(tid)), 'the old run to end', WAIT_MS);
      await waitUntil(() => helpersBefore.every((child) => !childPids(pid).includes(child)), 'the old web process to end', WAIT_MS);
      await waitUntil(() => childPids(pid).some((child) => !helpersBefore.includes(child)), 'a new web process', WAIT_MS);
      // Exactly one window again, the new run's, on the same profile.
      await waitUntil(() => {
        const list = programWindows(display.name);
        return list.length === 1 && list[0].pid === pid;
      }, 'the new window', WAIT_MS);
      await waitUntil(() => openFiles(pid).includes(database), 'the new run to open the profile database', WAIT_MS);
      // The new run has no driver: the screen shows when it draws the same home page again.
      await waitUntil(async () => pictureDifference(before, await screenshot('process-restart-after')) < 0.03, 'the new run showing the home page', WAIT_MS);
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      assert.ok(cmdline.includes('--automation'), 'started with the same arguments');
    });
  } finally {
    if (pid > 0) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // Already gone.
      }
    }
    await app.close('quit');
    removeDir(profileDir);
  }
});
