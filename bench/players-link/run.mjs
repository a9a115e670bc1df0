// A live channel over a link a little slower than the stream: the 720p channel of bench/players
// (ffmpeg on loopback) through a loopback line paced to PLAYERS_LINK_FACTOR (0.9) times the stream's
// own bit rate, played in the real window and in Debian's chromium (the browser edition) at the same
// time, each over a line of its own, one engine after another; and the same with hls.js alone on a
// plain page (plain.html: no Angular, no supervisor, hls.js's defaults). Prints the seconds of each
// minute the picture stood in each, and the ratio window/chromium.
// See bench/README.md, "A link slower than the stream".
import { copyFileSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startLink } from './link.mjs';
import { startChannel } from '../players/live-channel.mjs';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { launch, makeProfile, removeDir, waitForApp } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { CHECK_STATE } from '../../e2e/lib/live-hls.mjs';
import { WEB_DIST } from '../../e2e/lib/paths.mjs';
import { startStaticServer } from '../../e2e/lib/static-server.mjs';
import { tempDir } from '../../e2e/lib/temp.mjs';
import { waitFor, waitUntil } from '../../e2e/lib/wait.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const HLS_JS = path.join(HERE, '../../web/node_modules/hls.js/dist/hls.min.js');
const FACTOR = Number(process.env.PLAYERS_LINK_FACTOR ?? 0.9);
// "plain" is hls.js alone on plain.html.
const STAGES = (process.env.PLAYERS_LINK_ENGINES ?? 'art,html5,dplayer,vjs,plain').split(',');
// Play before the measure (the buffer the start built up runs out first), and the measure itself.
const WARM_S = Number(process.env.PLAYERS_LINK_WARM_S ?? 60);
const MEASURE_S = Number(process.env.PLAYERS_LINK_MEASURE_S ?? 120);
const BITRATE = process.env.PLAYERS_BENCH_BITRATE ?? '2500k';
// A folder for each stage's samples, as JSON (none: not kept).
const SAMPLES_DIR = process.env.PLAYERS_LINK_SAMPLES;
const TARGET_RATIO = 1.5;
const NAMES = { art: 'ArtPlayer', html5: 'HTML5', vjs: 'VideoJs', dplayer: 'DPlayer', plain: 'plain hls.js page' };

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (text) => process.stdout.write(`${text}\n`);
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** The channel's bytes a second over the segments its playlist lists now. */
function streamRate(dir) {
  let seconds = 0;
  let bytes = 0;
  let duration = null;
  for (const line of readFileSync(path.join(dir, 'live.m3u8'), 'utf8').split('\n')) {
    const extinf = /^#EXTINF:([\d.]+)/.exec(line);
    if (extinf) duration = Number(extinf[1]);
    else if (duration !== null && line.trim() && !line.startsWith('#')) {
      try {
        bytes += statSync(path.join(dir, line.trim())).size;
        seconds += duration;
      } catch {
        // Deleted meanwhile.
      }
      duration = null;
    }
  }
  return bytes / seconds;
}

// Page scripts of the board: one frame filling the page, sampled every 250 ms by the page itself
// (a check page's video read in its document; the plain page's posted state, across origins).
const OPEN = (key, src) => `
  document.getElementById('link-board')?.remove();
  clearInterval(window.__link?.timer);
  const box = document.createElement('div');
  box.id = 'link-board';
  box.style.cssText = 'position:fixed;inset:0;z-index:100000;background:#000';
  const frame = document.createElement('iframe');
  frame.style.cssText = 'border:0;width:100%;height:100%';
  frame.src = ${JSON.stringify(src)};
  box.append(frame);
  document.body.append(box);
  const link = (window.__link = { key: ${JSON.stringify(key)}, plain: null, samples: [] });
  if (!window.__linkListens) {
    window.__linkListens = true;
    addEventListener('message', (event) => { if (event.data?.plainState && event.data.key === window.__link.key) window.__link.plain = event.data.state; });
  }
  const stateOf = (document) => { ${CHECK_STATE} };
  // Seconds buffered ahead of the position.
  const aheadOf = (m) => { for (let i = 0; i < m.buffered.length; i++) if (m.buffered.start(i) <= m.currentTime + 0.1 && m.currentTime < m.buffered.end(i)) return m.buffered.end(i) - m.currentTime; return 0; };
  link.timer = setInterval(() => {
    const video = frame.contentDocument?.querySelector('app-player-check video');
    const state = frame.contentDocument ? { ...stateOf(frame.contentDocument), ahead: video ? aheadOf(video) : 0 } : link.plain;
    link.samples.push({ at: Date.now(), ...(state ?? {}) });
  }, 250);`;
const SAMPLES = `return window.__link.samples;`;
const CLOSE = `clearInterval(window.__link?.timer); document.getElementById('link-board')?.remove();`;

/** When the position first moved on (ms since the epoch), or null. */
const firstMove = (list) => list.find((x, i) => i > 0 && x.t > (list[i - 1].t ?? Infinity))?.at ?? null;

/**
 * From `from` to `to`: seconds the position stood (whole samples), seconds of the clock it did not
 * make up (stands that ended between two samples too), seconds played, media seconds skipped (the
 * position jumping ahead further than the time taken, as an engine's jump to the live edge or over a
 * gap), reloads (a new address), time the message showed.
 */
function measure(list, from, to) {
  let stood = 0;
  // Stood with a second or more buffered ahead: the pipeline's stand, not the link's.
  let stoodOverData = 0;
  let played = 0;
  let skipped = 0;
  let jumps = 0;
  let lost = 0;
  let shown = 0;
  const sources = new Set();
  for (let i = 1; i < list.length; i++) {
    const [a, b] = [list[i - 1], list[i]];
    if (a.at < from || b.at > to) continue;
    const wall = (b.at - a.at) / 1000;
    const step = (b.t ?? 0) - (a.t ?? 0);
    if (b.src) sources.add(b.src);
    if (b.failed) shown += wall;
    // The clock's time the position did not make up: a stand that ends between two samples counts its part.
    lost += wall - Math.max(0, Math.min(step, wall));
    if (step <= 0.02) {
      stood += wall;
      if ((a.ahead ?? 0) >= 1) stoodOverData += wall;
    } else {
      played += Math.min(step, wall);
      if (step > wall + 0.5) {
        skipped += step - wall;
        jumps++;
      }
    }
  }
  const minutes = (to - from) / 60_000;
  return { standPerMinute: stood / minutes, lostPerMinute: lost / minutes, overDataPerMinute: stoodOverData / minutes, playedPerMinute: played / minutes, skippedPerMinute: skipped / minutes, jumps, shown, reloads: Math.max(0, sources.size - 1) };
}

async function main() {
  log(`players link bench: a line of ${FACTOR}x the stream's rate, stages ${STAGES.join(', ')}, ${WARM_S} s of play before ${MEASURE_S} s measured; load ${load()}`);
  const channel = await startChannel(BITRATE);
  // The window the encoder keeps, filled, before its rate is taken.
  await waitUntil(() => (readFileSync(path.join(channel.dir, 'live.m3u8'), 'utf8').match(/\.ts$/gm) ?? []).length >= 6, 'six segments', 60_000);
  const rate = streamRate(channel.dir);
  const line = await startLink(new URL(channel.url).origin, rate * FACTOR);
  log(`stream ${((rate * 8) / 1000).toFixed(0)} kbit/s; each line ${((rate * FACTOR * 8) / 1000).toFixed(0)} kbit/s`);
  const plainDir = tempDir('corvane-bench-plain-');
  copyFileSync(path.join(HERE, 'plain.html'), path.join(plainDir, 'plain.html'));
  copyFileSync(HLS_JS, path.join(plainDir, 'hls.min.js'));
  const plain = await startStaticServer(plainDir);
  const files = await startStaticServer(WEB_DIST);
  const profile = makeProfile();
  const app = await launch(profile);
  const browser = await launchBrowser();
  const rows = [];
  let missed = 0;
  try {
    await waitForApp(app.driver);
    await app.driver.executeScript(`history.pushState({}, '', '/__player-check?element=none'); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`);
    await waitFor(app.driver, `return document.querySelector('app-player-check')?.dataset.ready;`, (r) => r === 'true', 'the check page in the window', 30_000);
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    await browser.page.goto(`${files.url}/__player-check?element=none`, { waitUntil: 'load' });
    await browser.page.waitForFunction(() => document.querySelector('app-player-check')?.dataset.ready === 'true', null, { timeout: 30_000 });
    const sides = {
      window: (script) => app.driver.executeScript(script),
      chromium: (script) => browser.page.evaluate(`(() => { ${script} })()`),
    };
    for (const stage of STAGES) {
      const lines = {};
      for (const [side, run] of Object.entries(sides)) {
        lines[side] = `${side}-${stage}`;
        const address = line.address(lines[side], '/live.m3u8');
        const src = stage === 'plain'
          ? `${plain.url}/plain.html?${new URLSearchParams({ src: address, key: lines[side] })}`
          : `/__player-check?${new URLSearchParams({ element: stage, url: address })}`;
        await run(OPEN(lines[side], src));
      }
      const began = Date.now();
      let starts = {};
      await waitUntil(async () => {
        for (const [side, run] of Object.entries(sides)) starts[side] ??= firstMove(await run(SAMPLES));
        return Object.values(starts).every(Boolean);
      }, `${stage}: both play`, 90_000).catch(() => undefined);
      const from = Math.max(...Object.values(starts).map((at) => at ?? began)) + WARM_S * 1000;
      const to = from + MEASURE_S * 1000;
      await pause(to - Date.now() + 500);
      const figures = {};
      for (const [side, run] of Object.entries(sides)) {
        const list = await run(SAMPLES);
        if (SAMPLES_DIR) writeFileSync(path.join(SAMPLES_DIR, `${stage}-${side}.json`), JSON.stringify({ from, to, list }));
        figures[side] = { ...measure(list, from, to), first: starts[side] ? (starts[side] - began) / 1000 : NaN, line: line.stats(lines[side]) };
        await run(CLOSE);
      }
      const ratio = figures.window.standPerMinute / figures.chromium.standPerMinute;
      // Where chromium stood under a second a minute, a ratio says little: the window is held to 1.5 s then.
      const met = figures.window.standPerMinute <= Math.max(TARGET_RATIO * figures.chromium.standPerMinute, TARGET_RATIO);
      if (!met && stage !== 'plain') missed++;
      const actual = (line.stats(lines.window).bytes + line.stats(lines.chromium).bytes) / 2;
      log(`\n${NAMES[stage]} (load ${load()}; stream now ${((streamRate(channel.dir) * 8) / 1000).toFixed(0)} kbit/s):`);
      for (const [side, f] of Object.entries(figures)) {
        log(`  ${side}: first frame ${f.first.toFixed(1)} s, stood ${f.standPerMinute.toFixed(1)} s a minute (${f.overDataPerMinute.toFixed(1)} s of it over 1 s or more of data; behind the clock ${f.lostPerMinute.toFixed(1)} s a minute), played ${f.playedPerMinute.toFixed(1)} s a minute, skipped ${f.skippedPerMinute.toFixed(1)} s of media a minute in ${f.jumps} jump(s), ${f.reloads} reload(s), message ${f.shown.toFixed(1)} s; ` +
          `line: ${f.line.requests} requests, ${f.line.cut} cut off by the player, ${(f.line.bytes / 1e6).toFixed(1)} MB`);
      }
      log(`  behind the clock window/chromium ${(figures.window.lostPerMinute / figures.chromium.lostPerMinute).toFixed(2)}x`);
      log(`  window/chromium ${ratio.toFixed(2)}x (target ${TARGET_RATIO}x${stage === 'plain' ? ', not ours' : ''}: ${met ? 'met' : 'MISSED'}); ${(actual / 1e6).toFixed(1)} MB a line`);
      rows.push({ stage, ratio, window: figures.window.standPerMinute, chromium: figures.chromium.standPerMinute });
    }
  } finally {
    await browser.close();
    await app.close().catch(() => undefined);
    removeDir(profile);
    await line.close();
    await plain.close();
    await files.close();
    await channel.close();
    removeDir(plainDir);
    await stopDisplay();
  }
  log(`\n| engine | window stood s/min | chromium stood s/min | window/chromium |\n|---|---|---|---|`);
  for (const r of rows) log(`| ${NAMES[r.stage]} | ${r.window.toFixed(1)} | ${r.chromium.toFixed(1)} | ${r.ratio.toFixed(2)}x |`);
  log(`\nload at the end ${load()}; ${missed ? `${missed} target(s) missed` : 'all targets met'}`);
  process.exit(missed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(2);
});
