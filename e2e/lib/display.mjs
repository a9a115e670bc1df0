// A private X display (Xvfb + openbox) for the tests of one file, and screenshots of it.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

import { E2E_ROOT } from './paths.mjs';

const SCREEN = '1280x1024x24';
const START_TIMEOUT_MS = 15_000;

let current = null;

/** Starts the display once per process; later calls return the same one. */
export async function ensureDisplay() {
  if (!current) current = startDisplay();
  return current;
}

/** Stops the display of this process (also done at exit). */
export async function stopDisplay() {
  if (!current) return;
  const display = await current.catch(() => null);
  current = null;
  display?.stop();
}

/**
 * Starts a display of its own with a screen of the given size ('800x600'), beside the shared one;
 * the caller stops it (else the process's end does). `{name, stop}` as the shared one.
 */
export async function openDisplay(size) {
  return startDisplay(`${size}x24`);
}

/** Saves a PNG of the whole screen (of `display`, default the shared one) under e2e/out/ and returns its path. */
export async function screenshot(name, display) {
  display ??= await ensureDisplay();
  const dir = path.join(E2E_ROOT, 'out');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name.replace(/[^A-Za-z0-9_.-]+/g, '_')}.png`);
  const result = spawnSync('import', ['-window', 'root', file], {
    env: { ...process.env, DISPLAY: display.name },
    timeout: 15_000,
  });
  if (result.status !== 0) throw new Error(`import failed: ${result.stderr?.toString().trim()}`);
  return file;
}

async function startDisplay(screen = SCREEN) {
  // -displayfd lets Xvfb pick a free display number and tell us which.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let xvfbErr = '';
  xvfb.stderr.on('data', (chunk) => (xvfbErr += chunk));
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${xvfbErr}`)), START_TIMEOUT_MS);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      const match = /^(\d+)\n/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    xvfb.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${xvfbErr}`));
    });
  });
  const name = `:${number}`;

  // Without a window manager fullscreen and window geometry requests do nothing.
  const openbox = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: name },
    stdio: 'ignore',
  });
  await waitForWindowManager(name);

  const stop = () => {
    for (const child of [openbox, xvfb]) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    }
  };
  process.once('exit', stop);
  xvfb.unref();
  openbox.unref();
  xvfb.stdio[3].unref?.();
  xvfb.stderr.unref?.();
  return { name, stop };
}

// openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen.
async function waitForWindowManager(display) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    const result = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
      env: { ...process.env, DISPLAY: display },
      timeout: 5_000,
    });
    if (result.status === 0 && /window id/.test(result.stdout.toString())) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`openbox did not take the display ${display}`);
}

/**
 * Runs a test body and, when it fails, keeps a picture of the screen under
 * e2e/out/ and names it in the error.
 * @param {string} prefix file-name prefix, usually the test file's name
 */
export async function captureOnFailure(prefix, t, body) {
  try {
    await body();
  } catch (error) {
    const file = await screenshot(`${prefix}-${t.name}`).catch(() => null);
    if (file) error.message += `\n(screenshot: ${file})`;
    throw error;
  }
}

/** The share of pixels (0–1) that differ between two pictures of the same size, beyond a small colour fuzz. */
export function pictureDifference(a, b) {
  const probe = spawnSync('compare', ['-metric', 'AE', '-fuzz', '5%', a, b, 'null:'], { encoding: 'utf8' });
  const differing = Number.parseFloat(probe.stderr);
  const size = spawnSync('identify', ['-format', '%w %h', a], { encoding: 'utf8' }).stdout.split(' ').map(Number);
  return Number.isFinite(differing) && size[0] > 0 ? differing / (size[0] * size[1]) : 1;
}
