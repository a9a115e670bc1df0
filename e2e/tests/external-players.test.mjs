// Playing in real mpv from the real window, the running-mpv bar, and new windows going to the browser.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { APP_ORIGIN, invoke, launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay } from '../lib/display.mjs';
import { configureHeadlessMpv, storeSettings } from '../lib/external-player.mjs';
import { clickText, openCard, putPlaylistRecords } from '../lib/library.mjs';
import { makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { waitFor } from '../lib/wait.mjs';
import { tempDir } from '../lib/temp.mjs';

const USER = 'alice';
const PASSWORD = 's3cret';

let media;

before(() => {
  media = tempDir('corvane-e2e-media-');
  const made = [
    ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine', '-t', '3', '-c:v', 'libx264', '-g', '25', '-c:a', 'aac', path.join(media, 'clip.mp4')],
    ['-f', 'lavfi', '-i', 'color=c=orange:s=64x64', '-frames:v', '1', path.join(media, 'poster.png')],
  ].map((args) => spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], { timeout: 60_000 }));
  for (const result of made) assert.equal(result.status, 0, String(result.stderr));
});

after(() => {
  rmSync(media, { recursive: true, force: true });
  return stopDisplay();
});

/** Serves the clip under the Xtream film addresses of one account and the poster; logs every request. */
function startStreamServer() {
  const clip = readFileSync(path.join(media, 'clip.mp4'));
  const poster = readFileSync(path.join(media, 'poster.png'));
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.url === '/poster.png') return res.writeHead(200, { 'Content-Type': 'image/png' }).end(poster);
    if (!new RegExp(`^/movie/${USER}/${PASSWORD}/\\d+\\.mp4$`).test(req.url)) return res.writeHead(404).end();
    // mpv seeks back to the start for every loop: answer ranges.
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (!range) return res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': clip.length, 'Accept-Ranges': 'bytes' }).end(req.method === 'HEAD' ? undefined : clip);
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), clip.length - 1) : clip.length - 1;
    res.writeHead(206, {
      'Content-Type': 'video/mp4',
      'Content-Range': `bytes ${start}-${end}/${clip.length}`,
      'Content-Length': end - start + 1,
      'Accept-Ranges': 'bytes',
    });
    return res.end(req.method === 'HEAD' ? undefined : clip.subarray(start, end + 1));
  });
  return listenLoopback(server).then(({ url, close }) => ({ base: url, requests, close }));
}

/**
 * A stand-in browser that adds each address it gets as a line of a file, made the profile's handler
 * of web addresses and of everything the refused addresses could be handed to.
 */
function installBrowserStandIn(profileDir) {
  const opened = path.join(profileDir, 'opened-address');
  const script = path.join(profileDir, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(profileDir, 'data', 'applications'), { recursive: true });
  const types = ['x-scheme-handler/https', 'x-scheme-handler/http', 'x-scheme-handler/ftp', 'x-scheme-handler/app', 'x-scheme-handler/javascript', 'text/plain'];
  writeFileSync(
    path.join(profileDir, 'data', 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${script} %u\nMimeType=${types.join(';')};\n`,
  );
  writeFileSync(path.join(profileDir, 'config', 'mimeapps.list'), `[Default Applications]\n${types.map((type) => `${type}=fake-browser.desktop\n`).join('')}`);
  return opened;
}

/** Opens the automation page for one film of the account and presses its play button. */
async function playFilm(driver, server, id, title) {
  const url = `${server.base}/movie/${USER}/${PASSWORD}/${id}.mp4`;
  const query = new URLSearchParams({ url, title, thumbnail: `${server.base}/poster.png` });
  // Through the router, as the screens move: the window loads no second document.
  await goTo(driver, '/');
  await goTo(driver, `/__play-check?${query}`);
  const button = await driver.wait(async () => (await driver.findElements(By.css('.play-check-play')))[0], 20_000, 'no play button');
  return { button, url };
}

async function goTo(driver, address) {
  await driver.executeScript('history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"))', address);
  const pathname = address.split('?')[0];
  await driver.wait(async () => (await driver.executeScript('return location.pathname')) === pathname, 10_000, `never reached ${pathname}`);
}

/** The rows of the bar as the user sees them. */
function barRows(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('app-mpv-player-bar .mpv-row')].map((row) => ({
      title: row.querySelector('.title')?.textContent,
      address: row.querySelector('.address')?.textContent,
      poster: row.querySelector('img')?.getAttribute('src') ?? null,
      posterLoaded: (row.querySelector('img')?.naturalWidth ?? 0) > 0,
    }));`);
}

const pageText = (driver) => driver.executeScript('return document.body.innerText');
const alive = (pid) => existsSync(`/proc/${pid}`) && !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));

describe('mpv from the real window', () => {
  test('two films play in real mpv, the bar lists them without credentials, and closing the first ends only it', async (t) => {
    const server = await startStreamServer();
    const profileDir = makeProfile();
    configureHeadlessMpv(profileDir);
    // The setting "mpv", stored as the settings page stores it, is read at the next start.
    const first = await launch(profileDir);
    try {
      await waitForApp(first.driver);
      await storeSettings(first.driver, { player: 'mpv' });
    } finally {
      await first.close();
    }
    const app = await launch(profileDir);
    const pids = [];
    t.after(() =>
      closeAll(
        // Only the mpv processes this test started, by id.
        () => pids.filter(alive).forEach((pid) => process.kill(pid, 'SIGKILL')),
        () => app.close(),
        () => removeDir(profileDir),
        () => server.close(),
      ),
    );
    const { driver } = app;
    await waitForApp(driver);

    let film = await playFilm(driver, server, 1001, 'First Film');
    await film.button.click();
    await driver.wait(async () => server.requests.some((line) => line.endsWith(` /movie/${USER}/${PASSWORD}/1001.mp4`)), 20_000, 'mpv never asked for the film');
    await driver.wait(async () => (await barRows(driver)).length === 1, 15_000, 'the bar shows no row');
    await driver.wait(async () => (await barRows(driver))[0].posterLoaded, 10_000, 'the poster did not load');
    assert.deepEqual(await barRows(driver), [
      { title: 'First Film', address: `${server.base}/movie/***/***/1001.mp4`, poster: `${server.base}/poster.png`, posterLoaded: true },
    ]);
    const text = await pageText(driver);
    assert.ok(!text.includes(USER) && !text.includes(PASSWORD), `credentials in the page text: ${text}`);

    // The bar of the next screen still lists the first film; a second one joins it.
    film = await playFilm(driver, server, 1002, 'Second Film');
    await driver.wait(async () => (await barRows(driver)).length === 1, 15_000, 'the next screen lost the first film');
    await film.button.click();
    await driver.wait(async () => (await barRows(driver)).length === 2, 20_000, 'no second row');
    assert.deepEqual((await barRows(driver)).map((row) => row.title), ['First Film', 'Second Film']);
    await driver.wait(async () => server.requests.some((line) => line.endsWith(`/1002.mp4`)), 20_000, 'mpv never asked for the second film');
    await app.screenshot('mpv-bar-two-films');

    const running = await invoke(driver, 'get_active_mpv_processes');
    assert.equal(running.ok, true);
    const byTitle = Object.fromEntries(running.value.map((entry) => [entry.title, entry.id]));
    pids.push(byTitle['First Film'], byTitle['Second Film']);
    assert.ok(pids.every((pid) => alive(pid)), 'an mpv is not running');

    // The host's player events from here on, in the order the page gets them.
    const listening = await driver.executeAsyncScript(`const done = arguments[0];
      window.__playerEvents = [];
      Promise.all(['mpv-process-removed', 'player-error'].map((name) =>
        window.__CORVANE_IPC__.listen(name, (e) => window.__playerEvents.push({ event: name, id: e.payload?.id ?? null, payload: e.payload }))))
        .then(() => done(true), (error) => done(String(error)));`);
    assert.equal(listening, true);
    const closeButtons = await driver.findElements(By.css('app-mpv-player-bar .mpv-row button.close'));
    await closeButtons[0].click();
    await driver.wait(async () => (await barRows(driver)).length === 1, 15_000, 'the closed row stayed');
    assert.deepEqual((await barRows(driver)).map((row) => row.title), ['Second Film']);
    await driver.wait(async () => !alive(pids[0]), 10_000, 'the first mpv still runs');
    assert.ok(alive(pids[1]), 'closing the first film ended the second');
    await app.screenshot('mpv-bar-after-close');

    // An error for the first would be sent right after its removal; the second one's removal,
    // asked for only now, comes after it.
    assert.equal((await invoke(driver, 'close_mpv_process', { processId: pids[1] })).ok, true);
    await driver.wait(async () => (await barRows(driver)).length === 0, 15_000, 'the bar did not empty');
    const events = await waitFor(driver, 'return window.__playerEvents;', (list) => list.some((e) => e.id === pids[1]), 'the second removal');
    assert.deepEqual(events.map((e) => [e.event, e.id]), [['mpv-process-removed', pids[0]], ['mpv-process-removed', pids[1]]]);
    assert.ok(!(await pageText(driver)).includes('Player Error'), 'a Player Error snackbar followed a close');
  });
});

/**
 * A page script: scrolls the lists around the last element of `selector` to their end, as a
 * user does, and tells where it lies against the running-mpv bar and whether a
 * click at its centre reaches it.
 */
const reachable = (selector) => `const all = document.querySelectorAll(${JSON.stringify(selector)});
  const el = all[all.length - 1];
  if (!el) return null;
  // Only what the user can scroll: a box that hides its overflow keeps hidden what lies past its end.
  for (let box = el.parentElement; box; box = box.parentElement) if (/auto|scroll/.test(getComputedStyle(box).overflowY)) box.scrollTop = box.scrollHeight;
  const box = el.getBoundingClientRect();
  const bar = document.querySelector('app-mpv-player-bar .mpv-bar')?.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return { text: el.textContent.trim().slice(0, 30), bottom: Math.round(box.bottom), barTop: bar ? Math.round(bar.top) : null, hit: !!hit && el.contains(hit) };`;

const RAIL_SIZES = [
  [800, 600],
  [1280, 960],
];

/** A page script: each button and link of the library's rail, where it lies, and whether a click at its centre reaches it. */
const RAIL_ENTRIES = `const rail = document.querySelector('app-navigation .navigation');
  const bar = document.querySelector('app-mpv-player-bar .mpv-bar')?.getBoundingClientRect();
  if (!rail || !bar) return null;
  const entries = [...rail.querySelectorAll('.action-button, .entry')].map((el) => {
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { icon: el.querySelector('mat-icon')?.textContent.trim(), top: Math.round(box.top), bottom: Math.round(box.bottom), hit: !!hit && el.contains(hit) };
  });
  return { window: [innerWidth, innerHeight], barTop: Math.round(bar.top), scrollTop: rail.scrollTop, overflow: rail.scrollHeight - rail.clientHeight, entries };`;

describe('the library while mpv runs', () => {
  test('the settings button and the last rows of the lists stay above the bar and take clicks', async (t) => {
    const ACCOUNT = { id: '6c1f0a2e-4b7d-4e19-9a3c-5d8e7f6a1b2c', title: 'Sala', username: 'sala', password: 'pw' };
    const streams = await startStreamServer();
    // Twelve categories and ten channels in each: both lists are longer than the window.
    const lists = makeLibrary({ live: 120, vod: 60, series: 4, categories: 12, unknownEvery: 0 });
    // The list shows a category's channels in title order.
    const lastChannel = lists.live_streams.filter((channel) => Number(channel.category_id) === 100).map((channel) => channel.name).sort().at(-1);
    const xtream = await startXtreamServer([{ username: ACCOUNT.username, password: ACCOUNT.password, exp_date: null, lists: { 1: lists } }]);
    const profileDir = makeProfile();
    configureHeadlessMpv(profileDir);
    const first = await launch(profileDir);
    try {
      await waitForApp(first.driver);
      await storeSettings(first.driver, { player: 'mpv' });
      await putPlaylistRecords(first.driver, [
        { _id: ACCOUNT.id, title: ACCOUNT.title, serverUrl: xtream.url, username: ACCOUNT.username, password: ACCOUNT.password, importDate: new Date().toISOString() },
      ]);
    } finally {
      await first.close();
    }
    const app = await launch(profileDir);
    let pid = null;
    t.after(() =>
      closeAll(
        () => pid && alive(pid) && process.kill(pid, 'SIGKILL'),
        () => app.close(),
        () => removeDir(profileDir),
        () => xtream.close(),
        () => streams.close(),
      ),
    );
    const { driver } = app;
    await waitForApp(driver);
    await openCard(driver, ACCOUNT.title);

    const film = await playFilm(driver, streams, 1001, 'First Film');
    await film.button.click();
    await driver.wait(async () => (await barRows(driver)).length === 1, 20_000, 'the bar shows no row');
    const running = await invoke(driver, 'get_active_mpv_processes');
    pid = running.value?.[0]?.id ?? null;

    const screens = [
      { name: 'films', type: 'vod', category: ['app-xtream-main-container .category-entry', 'Films 1'], lists: ['app-navigation .settings-button', 'app-xtream-main-container .category-entry', 'app-grid-list .card'] },
      { name: 'live', type: 'live', category: ['app-live-stream-layout .category-entry', 'Live 1'], lists: ['app-navigation .settings-button', 'app-portal-channels-list .channel-row'], last: { 'app-portal-channels-list .channel-row': lastChannel } },
    ];
    for (const screen of screens) {
      await goTo(driver, `/xtreams/${ACCOUNT.id}/${screen.type}`);
      await clickText(driver, ...screen.category);
      for (const selector of screen.lists) {
        const last = screen.last?.[selector];
        await waitFor(
          driver,
          reachable(selector),
          (place) => place?.barTop > 0 && place.bottom <= place.barTop && place.hit && (!last || place.text.startsWith(last)),
          `${screen.name}: the last ${selector} above the bar`,
        );
      }
      await paintedShot(driver, `mpv-bar-library-${screen.name}`);
    }
    // Every entry of the rail in view above the bar and taking clicks, at both window sizes, without scrolling the rail.
    for (const [width, height] of RAIL_SIZES) {
      await driver.manage().window().setRect({ x: 0, y: 0, width, height });
      await waitFor(driver, 'return [innerWidth, innerHeight];', ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);
      const rail = await waitFor(
        driver,
        RAIL_ENTRIES,
        (r) => r && r.window[1] < height + 80 && r.entries.length === 12 && r.scrollTop === 0 && r.entries.every((e) => e.hit && e.top >= 0 && e.bottom <= r.barTop),
        `every rail entry in view above the bar at ${width}×${height}`,
      );
      await paintedShot(driver, `mpv-bar-rail-${width}x${height}`);
      assert.equal(rail.overflow, 0, `the rail scrolls by ${rail.overflow} px at ${width}×${height}`);
    }
    // The settings button opens its dialog with the bar still there.
    await driver.executeScript(`const box = document.querySelector('app-navigation .settings-button').getBoundingClientRect();
      document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).click();`);
    await waitFor(driver, `return !!document.querySelector('mat-dialog-container app-settings');`, Boolean, 'the settings dialog');
  });
});

describe('new windows', () => {
  test('a web address our page opens goes to the default browser; other schemes go nowhere', async (t) => {
    const profileDir = makeProfile();
    const opened = installBrowserStandIn(profileDir);
    const app = await launch(profileDir);
    t.after(() =>
      closeAll(
        () => app.close(),
        () => removeDir(profileDir),
      ),
    );
    const { driver } = app;
    await waitForApp(driver);
    const open = (address) => driver.executeScript('window.open(arguments[0], "_blank", "noopener,noreferrer")', address);

    // The host decides each request as it comes, in order: once the web address that follows the
    // refused ones has reached the stand-in, none of those went anywhere.
    for (const refused of ['file:///etc/passwd', 'javascript:alert(1)', 'app://localhost/index.html', 'ftp://127.0.0.1/x']) await open(refused);
    await open('https://corvane.halbryn.dev/vlc');
    await driver.wait(async () => existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n'), 15_000, 'the browser stand-in was never started');
    assert.equal(readFileSync(opened, 'utf8'), 'https://corvane.halbryn.dev/vlc\n');
    // The program still shows our page in its one window.
    assert.ok((await driver.getCurrentUrl()).startsWith(`${APP_ORIGIN}/`));
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });
});
