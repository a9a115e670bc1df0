// An evening of live TV in each embedded engine, in the real window: a 720p live HLS channel of
// about 2.5 Mbit/s (ffmpeg on loopback) played for PLAYERS_BENCH_MINUTES, then zapped
// PLAYERS_BENCH_ZAPS times and left to rest; the web process's memory along the way, the video
// elements still alive after a collection, and the CPU while playing against Debian's chromium
// playing the browser edition and mpv (--vo=x11) on the same stream in the same run.
// See bench/README.md, "Players over an evening".
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { mkdirSync } from 'node:fs';
import path from 'node:path';

import { startChannel } from './live-channel.mjs';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { OLD_ALIVE, TRACK_VIDEOS } from '../../e2e/lib/live-elements.mjs';
import { launch, makeProfile, removeDir, waitForApp, webProcesses } from '../../e2e/lib/desktop.mjs';
import { ensureDisplay, stopDisplay } from '../../e2e/lib/display.mjs';
import { m3uRecord, settingsInPage, storePlaylistsInPage } from '../../e2e/lib/page-storage.mjs';
import { WEB_DIST } from '../../e2e/lib/paths.mjs';
import { startStaticServer } from '../../e2e/lib/static-server.mjs';
import { waitFor, waitUntil } from '../../e2e/lib/wait.mjs';

const MIB = 1024 * 1024;
const MINUTES = Number(process.env.PLAYERS_BENCH_MINUTES ?? 30);
// The first memory figure, after this much play (the 2-minute mark of a full run).
const EARLY_MINUTES = Number(process.env.PLAYERS_BENCH_EARLY_MINUTES ?? Math.min(2, MINUTES / 2));
const ZAPS = Number(process.env.PLAYERS_BENCH_ZAPS ?? 300);
const REST_S = Number(process.env.PLAYERS_BENCH_REST_S ?? 30);
// How long the CPU is sampled while playing, in each contender.
const CPU_S = Number(process.env.PLAYERS_BENCH_CPU_S ?? 60);
const ENGINES = (process.env.PLAYERS_BENCH_ENGINES ?? 'art,html5,vjs,dplayer').split(',');
// Extra environment for the program, "NAME=value NAME=value" (to try web-view settings).
const PROGRAM_ENV = Object.fromEntries((process.env.PLAYERS_BENCH_ENV ?? '').split(/\s+/).filter(Boolean).map((pair) => pair.split(/=(.*)/s).slice(0, 2)));
const BITRATE = process.env.PLAYERS_BENCH_BITRATE ?? '2500k';
// "0" leaves out chromium and mpv (a quicker run while trying settings of the program).
const PEERS = process.env.PLAYERS_BENCH_PEERS !== '0';
const TARGETS = { growthMiB: 100, zapGrowthMiB: 250, alive: 0 };
const ENGINE_NAMES = { art: 'ArtPlayer', html5: 'HTML5', vjs: 'VideoJs', dplayer: 'DPlayer' };
// The settings value that makes the browser edition's live-TV page play in each engine.
const SETTING_OF = { art: 'artplayer', html5: 'html5', vjs: 'videojs', dplayer: 'dplayer' };

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (text) => process.stdout.write(`${text}\n`);

/** Every process below `root` (and `root`). */
function tree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [pid, up] of parent) if (up === all[i]) all.push(pid);
  return all;
}

/** CPU ticks (user + system) each process has used so far. */
function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks.set(pid, Number(fields[11]) + Number(fields[12]));
    } catch {
      // Gone meanwhile.
    }
  }
  return ticks;
}

/**
 * Per cent of one core the processes below `root` use over `seconds`: each process's own
 * difference, so one that ends in the sample takes nothing away (its last ticks are lost).
 */
async function cpuOf(root, seconds) {
  const before = cpuTicks(tree(root));
  const began = Date.now();
  await pause(seconds * 1000);
  let used = 0;
  for (const [pid, ticks] of cpuTicks(tree(root))) used += ticks - (before.get(pid) ?? 0);
  return used / ((Date.now() - began) / 1000);
}

/** RSS and PSS of one process, in MiB. */
function memoryOf(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? NaN);
  return { rss: kib('Rss') / 1024, pss: kib('Pss') / 1024 };
}

const PLAYING = `
  const m = document.querySelector('app-player-check video');
  return m && { src: m.currentSrc, t: m.currentTime, paused: m.paused };`;

/** Page script: the frames the video element has shown and dropped so far, and the time. */
const FRAMES = (selector) => `
  const q = document.querySelector(${JSON.stringify(selector)})?.getVideoPlaybackQuality?.();
  return q ? { total: q.totalVideoFrames, dropped: q.droppedVideoFrames, at: performance.now() } : null;`;
/** Frames shown per second, and the share dropped, between two FRAMES readings. */
function framesOver(a, b) {
  // No element, or a new one (the player reloaded the source meanwhile): nothing to count.
  if (!a || !b || b.total < a.total) return { fps: NaN, dropped: NaN };
  const total = b.total - a.total;
  return { fps: ((total - (b.dropped - a.dropped)) * 1000) / (b.at - a.at), dropped: total ? (b.dropped - a.dropped) / total : 0 };
}

const loadNow = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** Whether the page runs a script within 20 s (a web process whose main thread hangs does not). */
async function answers(driver) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), 20_000); });
  try {
    return await Promise.race([driver.executeScript('return true;').then(() => true, () => false), late]);
  } finally {
    clearTimeout(timer);
  }
}

/** The web process's main thread's stack, by gdb, where a hang stopped it (the top frames). */
function mainThreadStack(pid) {
  const gdb = spawnSync('gdb', ['-p', String(pid), '-batch', '-ex', 'bt 25'], { encoding: 'utf8', timeout: 60_000 });
  return (gdb.stdout ?? '').split('\n').filter((line) => /^#\d+/.test(line)).map((line) => line.replace(/^(#\d+)\s+0x[0-9a-f]+ in /, '$1 ')).join('\n');
}

const go = (driver, to) => driver.executeScript(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`, to);

/** One engine in the window: play, the memory marks, the CPU, the zaps, the rest, the collection. */
async function windowRun(engine, channelUrl) {
  const profile = makeProfile();
  const app = await launch(profile, PROGRAM_ENV);
  try {
    const { driver } = app;
    await waitForApp(driver);
    await waitFor(driver, `return !!document.querySelector('app-home');`, Boolean, 'the library', 60_000);
    await driver.executeScript(TRACK_VIDEOS);
    const address = (n) => `${channelUrl}?zap=${n}`;
    await go(driver, `/__player-check?${new URLSearchParams({ element: engine, url: address(0) })}`);
    await waitFor(driver, PLAYING, (s) => s && s.t > 0.5 && !s.paused, `${engine} plays`, 60_000);
    const began = Date.now();
    const [web] = webProcesses(app.pid());
    const at = async (minutes) => {
      const wait = began + minutes * 60_000 - Date.now();
      if (wait > 0) await pause(wait);
      return memoryOf(web);
    };
    const early = await at(EARLY_MINUTES);
    const framesBefore = await driver.executeScript(FRAMES('app-player-check video'));
    const cpu = await cpuOf(app.pid(), CPU_S);
    const frames = framesOver(framesBefore, await driver.executeScript(FRAMES('app-player-check video')));
    const late = await at(MINUTES);
    const played = await driver.executeScript(PLAYING);
    let zapped = 0;
    let failedInARow = 0;
    let hung = null;
    for (let n = 1; n <= ZAPS && !hung; n++) {
      try {
        await go(driver, `/__player-check?${new URLSearchParams({ element: engine, url: address(n) })}`);
        // The position starts afresh with the new source.
        await waitFor(driver, PLAYING, (s) => s && s.t > 0.2 && s.t < played.t && !s.paused, `zap ${n}`, 30_000);
        zapped++;
        failedInARow = 0;
      } catch {
        // Counted as not played; the run goes on unless the page no longer answers at all.
        if (++failedInARow >= 2 && !(await answers(driver))) hung = { zap: n, load: loadNow(), stack: mainThreadStack(web) };
      }
    }
    if (hung) return { engine, early, late, rested: memoryOf(web), alive: NaN, seen: NaN, zapped, cpu, frames, played: played?.t ?? 0, hung };
    await pause(REST_S * 1000);
    const rested = memoryOf(web);
    let alive = -1;
    const deadline = Date.now() + 60_000;
    while (Date.now() < deadline && alive !== 0) alive = (await driver.executeAsyncScript(OLD_ALIVE)).alive;
    const seen = await driver.executeScript('return window.__videos.length;');
    return { engine, early, late, rested, alive, seen, zapped, cpu, frames, played: played?.t ?? 0, hung };
  } finally {
    await app.close().catch(() => undefined);
    removeDir(profile);
  }
}

/** The browser edition in chromium on the same channel, on its live-TV page in `engine`: CPU of its processes. */
async function chromiumRun(engine, channelUrl, files) {
  const browser = await launchBrowser();
  try {
    const { page, context } = browser;
    await context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    await page.goto(`${files.url}/`, { waitUntil: 'load' });
    await waitUntil(async () => (await page.evaluate(settingsInPage)) !== undefined, 'the settings record', 30_000);
    await page.evaluate((player) => new Promise((resolve, reject) => {
      const open = indexedDB.open('ngStorage');
      open.onsuccess = () => {
        const tx = open.result.transaction('localStorage', 'readwrite');
        tx.objectStore('localStorage').put({ theme: 'DARK_THEME', player }, 'settings');
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    }), SETTING_OF[engine]);
    const playlist = m3uRecord('Bench', [{ name: 'Live 720p', url: channelUrl }]);
    await storePlaylistsInPage(page, [playlist]);
    await page.goto(`${files.url}/playlists/${playlist._id}`, { waitUntil: 'load' });
    await page.waitForFunction(() => {
      const row = document.querySelector('.all-channels .channel-row');
      row?.click();
      return !!row;
    }, null, { timeout: 30_000 });
    await page.waitForFunction(() => (document.querySelector('mat-drawer-content video')?.currentTime ?? 0) > 3, null, { timeout: 60_000 });
    const pid = browser.context.browser()?.process?.()?.pid ?? chromiumPid();
    const framesBefore = await page.evaluate(new Function(FRAMES('mat-drawer-content video')));
    const cpu = await cpuOf(pid, CPU_S);
    return { cpu, frames: framesOver(framesBefore, await page.evaluate(new Function(FRAMES('mat-drawer-content video')))) };
  } finally {
    await browser.close();
  }
}

/** The chromium playwright started last (a persistent context hides its browser process). */
function chromiumPid() {
  const mine = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (cmd.startsWith('/usr/lib/chromium/chromium') && cmd.includes('corvane-e2e-chromium-') && !cmd.includes('--type=')) mine.push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  return Math.max(...mine);
}

async function mpvRun(channelUrl) {
  const { name } = await ensureDisplay();
  const mpv = spawn('mpv', ['--vo=x11', '--ao=null', '--no-config', '--really-quiet', channelUrl], { env: { ...process.env, DISPLAY: name }, stdio: 'ignore' });
  try {
    await pause(10_000);
    return await cpuOf(mpv.pid, CPU_S);
  } finally {
    mpv.kill('SIGKILL');
  }
}

const fmt = (m) => `RSS ${m.rss.toFixed(0)} MiB, PSS ${m.pss.toFixed(0)} MiB`;

async function main() {
  const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  log(`players bench: ${MINUTES} min of play (first mark at ${EARLY_MINUTES} min), ${ZAPS} zaps, ${REST_S} s rest, CPU over ${CPU_S} s, engines ${ENGINES.join(', ')}`);
  log(`program env: ${JSON.stringify(PROGRAM_ENV)}; load ${load()}`);
  mkdirSync(path.join(WEB_DIST), { recursive: true });
  const channel = await startChannel(BITRATE);
  const files = await startStaticServer(WEB_DIST);
  let missed = 0;
  try {
    const mpv = PEERS ? await mpvRun(channel.url) : NaN;
    log(`mpv --vo=x11: ${mpv.toFixed(0)} % of one core`);
    for (const engine of ENGINES) {
      const name = ENGINE_NAMES[engine];
      const chromium = PEERS ? await chromiumRun(engine, channel.url, files) : { cpu: NaN, frames: { fps: NaN, dropped: NaN } };
      const r = await windowRun(engine, channel.url);
      const growth = r.late.pss - r.early.pss;
      const zapGrowth = r.rested.pss - r.early.pss;
      const verdict = (ok) => (ok ? 'met' : (missed++, 'MISSED'));
      log(`\n${name} (load ${load()}):`);
      log(`  web process at ${EARLY_MINUTES} min: ${fmt(r.early)}; at ${MINUTES} min: ${fmt(r.late)} (PSS +${growth.toFixed(0)} MiB, target +${TARGETS.growthMiB}: ${verdict(growth <= TARGETS.growthMiB)})`);
      log(`  after ${r.zapped}/${ZAPS} zaps and ${REST_S} s rest: ${fmt(r.rested)} (PSS +${zapGrowth.toFixed(0)} MiB from the first mark, target +${TARGETS.zapGrowthMiB}: ${verdict(zapGrowth <= TARGETS.zapGrowthMiB)})`);
      if (r.hung) log(`  the web process HUNG at zap ${r.hung.zap} (load ${r.hung.load}); its main thread:\n${r.hung.stack.replace(/^/gm, '    ')}`);
      else log(`  video elements alive off the page after a collection: ${r.alive} of ${r.seen} (target ${TARGETS.alive}: ${verdict(r.alive === TARGETS.alive)})`);
      // The channel has 25 frames a second: a sample that showed far fewer did not measure playing.
      const shown = (f) =>
        Number.isNaN(f.fps) ? 'frames not counted: no element or a reload in the sample' : `${f.fps.toFixed(1)} frames/s shown, ${(100 * f.dropped).toFixed(0)} % dropped${f.fps < 20 ? ', NOT PLAYING STEADILY' : ''}`;
      log(`  CPU while playing: window ${r.cpu.toFixed(0)} % (${shown(r.frames)}), chromium ${chromium.cpu.toFixed(0)} % (${shown(chromium.frames)}), mpv ${mpv.toFixed(0)} % of one core; window/chromium ${(r.cpu / chromium.cpu).toFixed(2)}x, window/mpv ${(r.cpu / mpv).toFixed(2)}x`);
      if (r.zapped < ZAPS || r.hung || !PEERS) missed++;
    }
  } finally {
    await files.close();
    await channel.close();
    await stopDisplay();
  }
  log(`\nload at the end ${load()}; ${missed ? `${missed} target(s) missed` : 'all targets met'}`);
  process.exit(missed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(2);
});
