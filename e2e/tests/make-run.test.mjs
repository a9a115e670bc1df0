// `make run`: a SIGTERM or SIGINT to the script it starts (scripts/run) ends the player as a window
// close does, then the virtual X server it started without a display, and leaves no process and no folder.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { makeProfile, profileEnv, removeDir, webProcesses } from '../lib/desktop.mjs';
import { ensureDisplay, stopDisplay } from '../lib/display.mjs';
import { PROGRAM_BIN, REPO_ROOT } from '../lib/paths.mjs';
import { atEnd, tempDir } from '../lib/temp.mjs';
import { waitUntil } from '../lib/wait.mjs';

const STOP_BOUND_MS = 20_000;
const leftovers = new Set();

after(() => {
  for (const pid of leftovers) kill(pid, 'SIGKILL');
  return stopDisplay();
});

function kill(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    // Gone already.
  }
}

/** pid → {parent, comm, state} of every process. */
function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(name), { state: rest[0], parent: Number(rest[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // Gone meanwhile.
    }
  }
  return table;
}

/** Whether a process still runs (a zombie has ended). */
function running(pid) {
  try {
    return !/^\S+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

function childNamed(table, parent, comm) {
  return [...table].find(([, info]) => info.parent === parent && info.comm === comm)?.[0];
}

/** The player's window on the display it was given, seen from outside with the player's own DISPLAY and XAUTHORITY. */
function windowShown(player) {
  const environ = readFileSync(`/proc/${player}/environ`, 'utf8').split('\0');
  const value = (name) => environ.find((entry) => entry.startsWith(`${name}=`))?.slice(name.length + 1);
  const tree = spawnSync('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, DISPLAY: value('DISPLAY'), XAUTHORITY: value('XAUTHORITY') ?? '' },
    encoding: 'utf8',
    timeout: 10_000,
  });
  return /"Corvane Player": \(/.test(tree.stdout ?? '');
}

// `group`: the signal goes to the script's whole process group, as Ctrl-C in a terminal sends it.
const CASES = [
  { signal: 'SIGTERM', display: false, group: false },
  { signal: 'SIGINT', display: false, group: false },
  { signal: 'SIGINT', display: false, group: true },
  { signal: 'SIGTERM', display: true, group: false },
];

describe('make run', () => {
  for (const { signal, display, group } of CASES) {
    const where = display ? 'on a display' : 'without a display';
    test(`${where}, a ${signal} to scripts/run${group ? ' and its group' : ''} ends the player, its web processes and any X server of its own, and leaves no temporary folder`, async (t) => {
      const profile = makeProfile();
      const tmp = tempDir('corvane-e2e-make-run-');
      const env = { ...profileEnv(profile, display ? (await ensureDisplay()).name : ''), CORVANE_BIN: PROGRAM_BIN, TMPDIR: tmp };
      if (!display) delete env.DISPLAY;
      delete env.XAUTHORITY;
      const script = spawn(path.join(REPO_ROOT, 'scripts', 'run'), [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: group });
      leftovers.add(script.pid);
      const forgetEnd = atEnd(() => script.kill('SIGKILL'));
      let output = '';
      script.stdout.on('data', (chunk) => (output += chunk));
      script.stderr.on('data', (chunk) => (output += chunk));
      const ended = new Promise((resolve) => script.once('exit', (status, by) => resolve({ status, by })));
      let exit = null;
      ended.then((how) => (exit = how));

      try {
        let family;
        await waitUntil(
          () => {
            assert.equal(exit, null, `scripts/run ended by itself: ${JSON.stringify(exit)}\n${output}`);
            const table = processTable();
            const player = childNamed(table, script.pid, 'corvane-player');
            const xvfb = [...table].find(([pid, info]) => info.comm === 'Xvfb' && (info.parent === script.pid || pid === script.pid))?.[0];
            if (!player || (!xvfb && !display)) return false;
            const web = webProcesses(player);
            family = { player, xvfb, web };
            return web.length > 0 && windowShown(player);
          },
          'the player window on the virtual X server',
          60_000,
        );
        const ours = [family.player, ...family.web, ...(display ? [] : [family.xvfb])];
        for (const pid of ours) leftovers.add(pid);
        assert.equal(readdirSync(tmp).length, display ? 0 : 1, `the script's folder in TMPDIR: ${readdirSync(tmp)}`);

        const sent = Date.now();
        if (group) process.kill(-script.pid, signal);
        else script.kill(signal);
        const gone = () => exit !== null && !ours.some(running);
        await waitUntil(gone, `scripts/run, the player, its web processes and Xvfb ended after ${signal}`, STOP_BOUND_MS);
        t.diagnostic(`${where}, ${signal}${group ? ' to the group' : ''}: everything ended ${Date.now() - sent} ms after the signal`);
        // The player ended as a close ends it, and the script passes its status on.
        assert.deepEqual(exit, { status: 0, by: null }, output);
        assert.deepEqual(readdirSync(tmp), [], 'the temporary folder is left');
        if (!display) assert.match(output, /run: no DISPLAY or WAYLAND_DISPLAY/);
      } finally {
        script.kill('SIGKILL');
        await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5_000).unref())]);
        forgetEnd();
        removeDir(tmp);
        removeDir(profile);
      }
    });
  }
});
