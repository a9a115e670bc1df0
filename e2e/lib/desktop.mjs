// Starts the real program under WebKitWebDriver inside the test display, or runs it bare.
import { execFile, spawn } from 'node:child_process';
import { accessSync, chmodSync, constants, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { ensureDisplay, screenshot } from './display.mjs';
import { E2E_ROOT, PROGRAM_BIN } from './paths.mjs';
import { atEnd, removeDir, tempDir } from './temp.mjs';
import { painted } from './wait.mjs';

export { screenshot } from './display.mjs';
export { removeDir } from './temp.mjs';

/** The browserName the program reports to WebKitWebDriver. */
export const BROWSER_NAME = 'corvane-player';
export const APP_ORIGIN = 'app://localhost';

const DRIVER_START_TIMEOUT_MS = 15_000;
const APP_LOAD_TIMEOUT_MS = 30_000;
const EXIT_TIMEOUT_MS = 15_000;
const GROUP_EXIT_GRACE_MS = 10_000;

/**
 * Makes a fresh profile folder: home, config, data, cache and runtime dirs.
 * Pass it to several `launch` calls to test what survives a restart.
 */
export function makeProfile() {
  const dir = tempDir('corvane-e2e-profile-');
  for (const sub of ['home', 'config', 'data', 'cache', 'runtime']) {
    mkdirSync(path.join(dir, sub), { mode: 0o700 });
  }
  chmodSync(path.join(dir, 'runtime'), 0o700);
  return dir;
}

/** The environment the program sees for a profile, on the given display. */
export function profileEnv(profileDir, displayName, extraEnv = {}) {
  const env = { ...process.env };
  // Keep the program away from the session of whoever runs the tests.
  for (const name of ['WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'SESSION_MANAGER']) delete env[name];
  return {
    ...env,
    DISPLAY: displayName,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    // Under Xvfb WebKit's GL is Mesa's llvmpipe, and its Skia GPU painting threads race the
    // compositor inside swrast_dri.so: the web process died of it (segfault) now and then, more
    // often with video. Painting on the CPU leaves the compositor the only GL user.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    HOME: path.join(profileDir, 'home'),
    XDG_CONFIG_HOME: path.join(profileDir, 'config'),
    XDG_DATA_HOME: path.join(profileDir, 'data'),
    XDG_CACHE_HOME: path.join(profileDir, 'cache'),
    XDG_RUNTIME_DIR: path.join(profileDir, 'runtime'),
    ...extraEnv,
  };
}

/**
 * Starts the program under WebKitWebDriver.
 * @param {string} [profileDir] reuse this profile (from `makeProfile`); a fresh one otherwise, removed on close
 * @param {Record<string,string>} [extraEnv] more environment for the program
 * @param {{args?: string[], bin?: string}} [options] extra program arguments after --automation; another program file
 */
export async function launch(profileDir, extraEnv = {}, options = {}) {
  const bin = options.bin ?? PROGRAM_BIN;
  requireProgram(bin);
  const display = await ensureDisplay();
  const ownsProfile = !profileDir;
  const profile = profileDir ?? makeProfile();
  const runDir = tempDir('corvane-e2e-run-');
  const wrapper = writeWrapper(runDir, bin);

  const port = await freePort();
  const log = { text: '' };
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], {
    env: profileEnv(profile, display.name, extraEnv),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driverProcess.stdout.on('data', (chunk) => (log.text += chunk));
  driverProcess.stderr.on('data', (chunk) => (log.text += chunk));
  const driverExited = new Promise((resolve) => driverProcess.once('exit', resolve));
  const driverRunning = () => driverProcess.exitCode === null && driverProcess.signalCode === null;
  // A run that ends before close() (a failure, an interrupt, a close that failed) still ends the
  // program and the driver. Neither keeps the process alive meanwhile, so that end does come.
  const forgetEnd = atEnd(() => {
    const pid = existsSync(path.join(runDir, 'pid')) ? Number(readFileSync(path.join(runDir, 'pid'), 'utf8').trim()) : 0;
    if (pid > 0) killGroup(pid);
    driverProcess.kill('SIGKILL');
  });
  for (const handle of [driverProcess, driverProcess.stdout, driverProcess.stderr]) handle.unref();

  const cleanUp = async () => {
    await endProgramGroup(runDir);
    if (driverRunning()) driverProcess.kill('SIGTERM');
    await within(driverExited, 5_000);
    if (driverRunning()) driverProcess.kill('SIGKILL');
    await within(driverExited, 5_000);
    // Only now: until the program and the driver are gone, the end of the process still kills them.
    forgetEnd();
    removeDir(runDir);
    if (ownsProfile) removeDir(profile);
  };

  let driver;
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitForDriver(url, driverProcess, log);
    const capabilities = new Capabilities({
      browserName: BROWSER_NAME,
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...(options.args ?? [])] },
    });
    driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await driver.getSession();
    await driver.manage().setTimeouts({ script: 30_000 });
  } catch (error) {
    await cleanUp();
    throw new Error(`could not start a session with ${bin}: ${error.message}\n--- driver and program output ---\n${log.text}`);
  }

  let closed = null;
  return {
    driver,
    profileDir: profile,
    /** Output of the driver and the program so far. */
    output: () => log.text,
    /** The program's process id (WebKit's helpers are its descendants). */
    pid: () => Number(readFileSync(path.join(runDir, 'pid'), 'utf8').trim()),
    /** Saves a screenshot of the display under e2e/out/. */
    screenshot: (name) => screenshot(name),
    /**
     * Ends the run and reports how the program exited.
     * how: 'window' closes the window through WebDriver, 'quit' ends the session.
     * @returns {Promise<{exitStatus: number|null, signal: string|null, output: string, closeError: string|null}>}
     */
    close(how = 'window') {
      closed ??= (async () => {
        let closeError = null;
        try {
          if (how === 'window') await withTimeout(driver.close(), 10_000, 'closing the window');
          else await withTimeout(driver.quit(), 10_000, 'ending the session');
        } catch (error) {
          closeError = error.message;
        }
        let exit;
        try {
          exit = await waitForExit(runDir, EXIT_TIMEOUT_MS);
          if (how === 'window') {
            // Closing the last window normally ends the session; make sure it is gone.
            await withTimeout(driver.quit(), 5_000, 'ending the session').catch(() => {});
          }
        } finally {
          // Also when the wait failed: neither the program nor the driver outlives the close.
          await cleanUp();
        }
        return { ...exit, output: log.text, closeError };
      })();
      return closed;
    },
  };
}

/**
 * Waits until the page of the app:// origin has loaded and Angular has rendered the root.
 */
export async function waitForApp(driver, timeoutMs = APP_LOAD_TIMEOUT_MS) {
  let last = null;
  try {
    await driver.wait(async () => {
      last = await driver.executeScript(
        `return {
           href: String(document.location.href),
           ready: document.readyState,
           rendered: (document.querySelector('app-root')?.childElementCount ?? 0) > 0,
         };`,
      );
      return last.ready === 'complete' && last.rendered && last.href.startsWith(`${APP_ORIGIN}/`);
    }, timeoutMs);
  } catch (error) {
    throw new Error(`the app did not load within ${timeoutMs} ms (last seen: ${JSON.stringify(last)}): ${error.message}`);
  }
}

/**
 * Calls a host command from the page.
 * @returns {Promise<{ok: true, value: unknown} | {ok: false, error: unknown, bare: boolean}>}
 *   `bare` says whether the rejection was a plain string, as the host promises.
 */
export async function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    `const [name, args, done] = arguments;
     const failed = (error) =>
       done({ ok: false, error: typeof error === 'string' ? error : String(error), bare: typeof error === 'string' });
     try {
       Promise.resolve(window.__CORVANE_IPC__.invoke(name, args)).then((value) => done({ ok: true, value }), failed);
     } catch (error) {
       failed(error);
     }`,
    name,
    args,
  );
}

/** Saves the web view's own rendering as e2e/out/NAME.png (the X screen may not show a composited view). */
export async function pageShot(driver, name) {
  const dir = path.join(E2E_ROOT, 'out');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

// The page-value wait under its earlier name; new tests import `waitFor` from wait.mjs.
export { waitFor as waitForValue } from './wait.mjs';

/** A picture of the page once nothing on it moves and its last change is painted. */
export async function paintedShot(driver, name) {
  await painted(driver);
  return pageShot(driver, name);
}

/** The title of the message window a failed start shows, in the interface's default language. */
export const STARTUP_NOTICE_TITLE = 'Corvane Player — erro';
/** The same in English, for a user whose locale asks for it. */
export const STARTUP_NOTICE_TITLE_EN = 'Corvane Player — error';

/**
 * Runs the program without WebDriver under the test display and collects how it ended.
 * A failed start's message window, when one shows, is pictured (whole screen, `e2e/out/NAME.png`,
 * NAME from `noticeShot`, default 'startup-notice') once drawn, then closed as a user would, by
 * the keyboard (`noticeKey`: 'Return', the default, or 'Escape'); `notice` tells what was seen
 * (its title, the picture, the window's size), null when no such window showed.
 * The program runs under the C.UTF-8 locale (the interface's default language) unless `env` says
 * otherwise. `wrap` is a command the program is run under, in the same process (it must exec it:
 * `setpriv`, `unshare`), `display` a display from `openDisplay` instead of the shared one.
 * @param {{profileDir?: string, env?: Record<string,string>, args?: string[], timeoutMs?: number, noticeShot?: string,
 *   noticeKey?: string, wrap?: string[], display?: {name: string}}} [options]
 * @returns {Promise<{status: number|null, signal: string|null, stdout: string, stderr: string, timedOut: boolean,
 *   notice: {title: string, shot: string, width: number, height: number}|null}>}
 */
export async function runDirect(options = {}) {
  requireProgram();
  const display = options.display ?? (await ensureDisplay());
  const ownsProfile = !options.profileDir;
  const profile = options.profileDir ?? makeProfile();
  const timeoutMs = options.timeoutMs ?? 20_000;
  const [command, ...prefix] = [...(options.wrap ?? []), PROGRAM_BIN];
  let pgid = 0;
  let forgetEnd = () => {};
  try {
    return await new Promise((resolve, reject) => {
      // A group of its own, so WebKit's helpers can be waited for afterwards.
      const child = spawn(command, [...prefix, ...(options.args ?? [])], {
        env: profileEnv(profile, display.name, { LC_ALL: 'C.UTF-8', LANGUAGE: '', ...options.env }),
        stdio: ['ignore', 'pipe', 'pipe'],
        detached: true,
      });
      pgid = child.pid;
      forgetEnd = atEnd(() => killGroup(pgid));
      let stdout = '';
      let stderr = '';
      let timedOut = false;
      child.stdout.on('data', (chunk) => (stdout += chunk));
      child.stderr.on('data', (chunk) => (stderr += chunk));
      const timer = setTimeout(() => {
        timedOut = true;
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch {
          // Already gone.
        }
      }, timeoutMs);
      child.once('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
      let exited = false;
      const notice = closeStartupNotice(
        display,
        child.pid,
        options.noticeShot ?? 'startup-notice',
        options.noticeKey ?? 'Return',
        () => !exited,
      );
      child.once('close', async (status, signal) => {
        exited = true;
        clearTimeout(timer);
        resolve({ status, signal, stdout, stderr, timedOut, notice: await notice });
      });
    });
  } finally {
    forgetEnd();
    if (pgid > 0) await endGroup(pgid, GROUP_EXIT_GRACE_MS);
    if (ownsProfile) removeDir(profile);
  }
}

// Waits while the program runs for its failed-start message window, pictures it once drawn and
// presses `key` in it. The answer is what was seen, or null when the program ended without one.
async function closeStartupNotice(display, pid, shotName, key, running) {
  const env = { ...process.env, DISPLAY: display.name };
  const x = (command, args) =>
    new Promise((resolve) =>
      execFile(command, args, { env, timeout: 15_000 }, (error, stdout) => resolve(error ? '' : String(stdout).trim())),
    );
  const probe = path.join(tempDir('corvane-e2e-notice-'), 'window.png');
  const started = Date.now();
  try {
    while (running()) {
      const found = await x('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', 'Corvane Player']);
      const id = found.split('\n')[0];
      const title = id ? await x('xdotool', ['getwindowname', id]) : '';
      // Drawn once its text is: a window not yet painted is one or two colours.
      if (title) await x('import', ['-window', id, probe]);
      const colours = title ? Number(await x('identify', ['-format', '%k', probe])) : 0;
      if (colours > 50 && running()) {
        const drawnMs = Date.now() - started;
        const shot = await screenshot(shotName, display);
        const [width, height] = (await x('identify', ['-format', '%w %h', probe])).split(' ').map(Number);
        await x('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', key]);
        return { title, shot, width, height, drawnMs };
      }
      await delay(100);
    }
    return null;
  } finally {
    removeDir(path.dirname(probe));
  }
}

function requireProgram(bin = PROGRAM_BIN) {
  try {
    accessSync(bin, constants.X_OK);
  } catch {
    throw new Error(`program not found at ${bin}: run \`make build\` or set CORVANE_BIN`);
  }
}

// WebKitWebDriver force-kills the process it started when the session ends, which
// would hide the program's own exit status. The wrapper runs the program in a
// subshell that outlives it and records the status when the program ends. setsid
// gives the program a process group of its own, shared by WebKit's helper
// processes, so the harness can wait for all of them.
function writeWrapper(runDir, bin) {
  const file = path.join(runDir, 'launch.sh');
  const status = path.join(runDir, 'exit-status');
  writeFileSync(
    file,
    `#!/bin/sh
(
  setsid ${shellQuote(bin)} "$@" &
  echo $! > ${shellQuote(path.join(runDir, 'pid'))}
  wait $!
  echo $? > ${shellQuote(status + '.tmp')} && mv ${shellQuote(status + '.tmp')} ${shellQuote(status)}
) &
wait
`,
    { mode: 0o700 },
  );
  return file;
}

async function waitForExit(runDir, timeoutMs) {
  const statusFile = path.join(runDir, 'exit-status');
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (existsSync(statusFile)) {
      const code = Number(readFileSync(statusFile, 'utf8').trim());
      // The shell reports death by signal N as 128 + N.
      if (code > 128) return { exitStatus: null, signal: signalName(code - 128) };
      return { exitStatus: code, signal: null };
    }
    await delay(100);
  }
  return { exitStatus: null, signal: null, timedOut: true };
}

// Ends what is left of the program's process group (the program and WebKit's helpers).
async function endProgramGroup(runDir) {
  const pidFile = path.join(runDir, 'pid');
  if (!existsSync(pidFile)) return;
  const pid = Number(readFileSync(pidFile, 'utf8').trim());
  if (pid > 0) await endGroup(pid, existsSync(path.join(runDir, 'exit-status')) ? GROUP_EXIT_GRACE_MS : 0);
}

// The helpers leave a moment after the program; give them graceMs, then kill the group.
async function endGroup(pgid, graceMs) {
  const deadline = Date.now() + graceMs;
  while (groupAlive(pgid) && Date.now() < deadline) await delay(100);
  if (!groupAlive(pgid)) return;
  killGroup(pgid);
  const killDeadline = Date.now() + 5_000;
  while (groupAlive(pgid) && Date.now() < killDeadline) await delay(50);
}

function killGroup(pgid) {
  try {
    process.kill(-pgid, 'SIGKILL');
  } catch {
    // Gone meanwhile.
  }
}

/** The web processes among the descendants of `root`. */
export function webProcesses(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name is in parentheses and may hold blanks; the parent id follows it.
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), { parent: Number(rest[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // Gone meanwhile.
    }
  }
  const descends = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at.parent)) if (at.parent === root) return true;
    return false;
  };
  return [...parents].filter(([pid, info]) => info.comm.startsWith('WebKitWebProces') && descends(pid)).map(([pid]) => pid);
}

/** Whether any process of the group `pgid` still exists (zombies included). */
export function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

async function waitForDriver(url, driverProcess, log) {
  const deadline = Date.now() + DRIVER_START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProcess.exitCode}: ${log.text}`);
    try {
      const response = await fetch(`${url}/status`);
      const body = await response.json();
      if (body?.value?.ready) return;
    } catch {
      // Not listening yet.
    }
    await delay(100);
  }
  throw new Error('WebKitWebDriver did not answer /status');
}

/** A loopback port nothing listens on at the moment of asking. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Waits for `promise` at most `ms`; the timer does not outlive the wait (it would hold the process).
async function within(promise, ms) {
  let timer;
  await Promise.race([promise, new Promise((resolve) => (timer = setTimeout(resolve, ms)))]);
  clearTimeout(timer);
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function shellQuote(text) {
  return `'${String(text).replace(/'/g, `'\\''`)}'`;
}

function signalName(number) {
  return Object.entries(os.constants.signals).find(([, n]) => n === number)?.[0] ?? `signal ${number}`;
}
