// The browser edition's Xtream Codes client in chromium: films, series, live TV and refused accounts,
// through a backend that passes the player-API requests on to a loopback Xtream Codes server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { removeDir } from '../lib/desktop.mjs';
import { startEdition } from '../lib/edition-server.mjs';
import { storePlaylistsInPage } from '../lib/page-storage.mjs';
import { makeHlsClip, makeMedia } from '../lib/media.mjs';
import { pointPageServerListAt, startServerList } from '../lib/server-list.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { settles, waitUntil } from '../lib/wait.mjs';
import { startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

const USER = 'viewer';
const PASSWORD = 'p4ss';

const FILMS = [
  { stream_type: 'movie', stream_id: 41, name: 'Harbour', stream_icon: '', rating: '5', added: '1700000300', category_id: '1', container_extension: 'mp4' },
  { stream_type: 'movie', stream_id: 42, name: 'Alpine', stream_icon: '', rating: '8.5', added: '1700000100', category_id: '1', container_extension: 'mp4' },
  { stream_type: 'movie', stream_id: 43, name: 'Coast', stream_icon: '', rating: '', rating_imdb: '6.1', added: '1700000200', category_id: '1', container_extension: 'mp4' },
];

const LISTS = {
  vod_categories: [{ category_id: '1', category_name: 'Drama' }, { category_id: 2, category_name: 'Comedy' }],
  vod_streams: FILMS,
  series_categories: [{ category_id: '3', category_name: 'Shows' }],
  series: [{ series_id: 70, name: 'Tide', cover: '', rating: '7', last_modified: '1700000000', category_id: '3' }],
  live_categories: [{ category_id: '5', category_name: 'News' }],
  live_streams: [{ num: 1, stream_type: 'live', stream_id: 1001, name: 'Channel One', stream_icon: '', category_id: '5' }],
};

// A category of thousands, each film with a poster address of its own on a loopback image server.
const BIG = 3000;
const bigLists = (posterUrl) => ({
  vod_categories: [{ category_id: '9', category_name: 'Thousands' }],
  vod_streams: Array.from({ length: BIG }, (_, n) => ({
    stream_type: 'movie',
    stream_id: 90_000 + n,
    name: `Big ${n + 1}`,
    stream_icon: `${posterUrl}/poster/${n + 1}.png`,
    rating: String(n % 10),
    added: String(1_700_000_000 + n),
    category_id: '9',
    container_extension: 'mp4',
  })),
});

// A category of 5,000 films whose posters come from a slow origin; the films from the account's server.
const CROWD = 5000;
const CROWD_FILM = 95_000;
const crowdLists = (posterUrl) => ({
  vod_categories: [{ category_id: '7', category_name: 'Crowd' }],
  vod_streams: Array.from({ length: CROWD }, (_, n) => ({
    stream_type: 'movie',
    stream_id: CROWD_FILM + n,
    name: `Crowd ${n + 1}`,
    stream_icon: `${posterUrl}/slow/${n + 1}.png`,
    rating: '',
    added: String(1_700_000_000 + n),
    category_id: '7',
    container_extension: 'mp4',
  })),
});
const crowdVodInfo = (id) => ({ info: { name: `Crowd film ${id}`, movie_image: '' }, movie_data: { stream_id: Number(id), container_extension: 'mp4' } });
// Each poster of the slow origin is answered this long after it was asked for.
const SLOW_POSTER_MS = 1500;
// Posters of the account's own server: the nth answered 15 ms to 1.5 s after it was asked for, spread evenly.
const homePosterMs = (n) => 15 + ((n * 7919) % 1486);
// Favourites of that account: a live channel, then 800 films whose posters come from the same server.
const HOME_FAVORITES = 800;
const homeFavorites = (posterUrl) => [
  { name: 'Channel One', stream_id: 1001, cover: '', stream_type: 'live' },
  ...Array.from({ length: HOME_FAVORITES }, (_, n) => ({ name: `Kept ${n + 1}`, stream_id: CROWD_FILM + n, container_extension: 'mp4', cover: `${posterUrl}/slow/${n + 1}.png`, stream_type: 'movie' })),
];

// A category whose poster server holds every answer until the test lets it go: every seventh poster
// then fails, every eleventh film has none, every third has a name long enough for two lines.
const HELD = 900;
const heldLists = (posterUrl) => ({
  vod_categories: [{ category_id: '8', category_name: 'Held posters' }],
  vod_streams: Array.from({ length: HELD }, (_, n) => ({
    stream_type: 'movie',
    stream_id: 80_000 + n,
    name: n % 3 ? `Held ${n + 1}` : `Held ${n + 1}, a film whose name takes two lines`,
    stream_icon: n % 11 === 5 ? '' : `${posterUrl}/held/${n % 7 === 3 ? 'broken' : n + 1}.png`,
    rating: n % 2 ? String(n % 10) : '',
    added: String(1_700_000_000 + n),
    category_id: '8',
    container_extension: 'mp4',
  })),
});

const episode = (id, num, title) => ({ id, episode_num: num, title, container_extension: 'm3u8', info: {} });
const SERIES_INFO = {
  info: { name: 'Tide', plot: 'Waves and people.', genre: 'Drama', releaseDate: '2020-01-01', cover: '', backdrop_path: [] },
  episodes: { 10: [episode(30, 1, 'Tenth start')], 2: [episode(9, 1, 'Second start'), episode(10, 2, 'Second end')], 1: [episode(1, 1, 'Pilot')] },
};

const vodInfo = (id) => {
  const film = FILMS.find((f) => String(f.stream_id) === String(id));
  return { info: { name: film.name, description: `About ${film.name}.`, movie_image: '' }, movie_data: { stream_id: film.stream_id, name: film.name, container_extension: 'mp4' } };
};

// Films whose details are odd: an empty record, a request that fails (500 while the step asks), a rating of "0".
const ODD_FILMS = [
  { stream_type: 'movie', stream_id: 51, name: 'Empty record', stream_icon: '', rating: '', category_id: '1', container_extension: 'mp4' },
  { stream_type: 'movie', stream_id: 52, name: 'Failing', stream_icon: '', rating: '', category_id: '1', container_extension: 'mp4' },
  { stream_type: 'movie', stream_id: 53, name: 'Unrated', stream_icon: '', rating: '0', category_id: '1', container_extension: 'mp4' },
];
const oddVodInfo = (id) => {
  if (String(id) === '51') return { info: [], movie_data: [] };
  const film = ODD_FILMS.find((f) => String(f.stream_id) === String(id));
  return { info: { name: film.name, rating: '0', rating_imdb: '', genre: 'Drama', movie_image: '' }, movie_data: { stream_id: film.stream_id, name: film.name, container_extension: 'mp4' } };
};
// What an earlier release stored when Add was pressed on an empty record, beside a sound favourite.
const BROKEN_FAVORITE = { stream_type: 'movie' };
const SOUND_FAVORITE = { name: 'Unrated', stream_id: 53, container_extension: 'mp4', cover: '', stream_type: 'movie' };

const record = (id, title, serverUrl, username, password, extra = {}) => ({ _id: id, title, serverUrl, username, password, importDate: new Date().toISOString(), ...extra });

/** Lays the clips out where the server's stream addresses point. */
function mediaFolder() {
  const dir = makeMedia();
  const movies = path.join(dir, 'movie', USER, PASSWORD);
  const series = path.join(dir, 'series', USER, PASSWORD);
  mkdirSync(movies, { recursive: true });
  mkdirSync(series, { recursive: true });
  for (const film of FILMS) copyFileSync(path.join(dir, 'clip30.mp4'), path.join(movies, `${film.stream_id}.mp4`));
  for (const file of readdirSync(path.join(dir, 'hls'))) copyFileSync(path.join(dir, 'hls', file), path.join(series, file));
  writeFileSync(path.join(series, '9.m3u8'), readFileSync(path.join(dir, 'hls', 'index.m3u8')));
  return dir;
}

/**
 * Page script: whether the service worker is active and its caches hold every file its manifest has it
 * fetch at install. Asynchronous, so it is read through `evaluate`, which waits for its answer.
 */
async function workerInstalled() {
  // Its caches fill before its install has ended; only an active worker takes the next load.
  if (!(await navigator.serviceWorker.getRegistration())?.active) return false;
  const manifest = await (await fetch('/ngsw.json', { cache: 'no-store' })).json();
  const names = await caches.keys();
  let missing = 0;
  for (const group of manifest.assetGroups.filter((g) => g.installMode === 'prefetch')) {
    const name = names.find((n) => n.endsWith(`:${group.name}:cache`));
    const cached = name ? (await (await caches.open(name)).keys()).length : 0;
    missing += group.urls.length - cached;
  }
  return missing <= 0;
}

const OUT_DIR = path.join(E2E_ROOT, 'out');
const SKIP = existsSync(path.join(WEB_DIST, 'index.html')) ? false : `no UI build in ${WEB_DIST}`;

describe('Xtream Codes client of the browser edition', { skip: SKIP }, () => {
  let media;
  let clip;
  let server;
  let edition;
  let browser;
  let page;
  let posterServer;
  const posterHits = new Set();
  let heldServer;
  let heldAnswers = [];
  let releasePosters = null;
  let slowServer;
  const slowHits = new Set();
  const homeHits = new Set();

  const shot = async (name) => {
    mkdirSync(OUT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(OUT_DIR, `${name}.png`) });
  };
  /** Pictures at 800×600 and 1280×960, then back to the size the file works at. */
  const shotAtBothSizes = async (name) => {
    for (const [width, height] of [[800, 600], [1280, 960]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [width, height]);
      await shot(`${name}-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  };
  const shotAtBothWidths = async (name) => {
    await shot(`${name}-1280`);
    await page.setViewportSize({ width: 800, height: 800 });
    await shot(`${name}-800`);
    await page.setViewportSize({ width: 1280, height: 800 });
  };
  const titles = (selector) => page.locator(selector).allTextContents().then((list) => list.map((t) => t.trim()));
  /** Waits (bounded) until the texts under `selector` read `expected`: the outcome of the action before. */
  const titlesSettle = (selector, expected) => settles(() => titles(selector), expected, selector);
  const open = async (title) => {
    await page.goto(`${edition.url}/`, { waitUntil: 'load' });
    await page.locator('app-playlist-item .playlist-card', { hasText: title }).first().click({ timeout: 20_000 });
    await page.locator('app-browser-xtream-main-container').waitFor({ timeout: 20_000 });
  };
  const playing = (scope) =>
    page.waitForFunction((css) => (document.querySelector(css)?.currentTime ?? 0) > 0.5, scope, { timeout: 30_000 });

  before(async () => {
    media = mediaFolder();
    clip = makeHlsClip(30);
    // One poster shape (2:3) for every address; the server notes which addresses were asked for.
    const poster = execFileSync('convert', ['-size', '120x180', 'gradient:#2f5d8a-#9fc3e6', 'png:-']);
    posterServer = await listenLoopback(
      createServer((req, res) => {
        posterHits.add(req.url);
        res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': poster.length, 'Cache-Control': 'no-store' });
        res.end(poster);
      }),
    );
    heldServer = await listenLoopback(
      createServer((req, res) => {
        const answer = () => {
          if (req.url.endsWith('/broken.png')) return res.writeHead(404).end();
          res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': poster.length, 'Cache-Control': 'no-store' });
          res.end(poster);
        };
        if (releasePosters) heldAnswers.push(answer);
        else answer();
      }),
    );
    slowServer = await listenLoopback(
      createServer((req, res) => {
        slowHits.add(req.url);
        setTimeout(() => {
          if (res.destroyed) return;
          res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': poster.length, 'Cache-Control': 'no-store' });
          res.end(poster);
        }, SLOW_POSTER_MS).unref();
      }),
    );
    for (const user of ['crowd', 'home']) {
      const crowdFilms = path.join(media, 'movie', user, user);
      mkdirSync(crowdFilms, { recursive: true });
      copyFileSync(path.join(media, 'clip30.mp4'), path.join(crowdFilms, `${CROWD_FILM}.mp4`));
    }
    // The account server's own posters, each after its time; the films come from the same host.
    const homePoster = (req, res, url) => {
      const slow = /^\/slow\/(\d+)\.png$/.exec(url.pathname);
      if (!slow) return false;
      homeHits.add(url.pathname);
      setTimeout(() => {
        if (res.destroyed) return;
        res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': poster.length, 'Cache-Control': 'no-store' });
        res.end(poster);
      }, homePosterMs(Number(slow[1]))).unref();
      return true;
    };
    server = await startXtreamServer(
      [
        { username: USER, password: PASSWORD, lists: { 1: LISTS }, vodInfo, seriesInfo: () => SERIES_INFO },
        { username: 'gone', password: 'x', notFound: true },
        { username: 'big', password: 'big', lists: { 1: bigLists(posterServer.url) } },
        { username: 'crowd', password: 'crowd', lists: { 1: crowdLists(slowServer.url) }, vodInfo: crowdVodInfo },
        { username: 'held', password: 'held', lists: { 1: heldLists(heldServer.url) } },
        { username: 'odd', password: 'odd', lists: { 1: { vod_categories: [{ category_id: '1', category_name: 'Odd' }], vod_streams: ODD_FILMS } }, vodInfo: oddVodInfo },
      ],
      { mediaRoot: media, liveClip: clip, answer: homePoster },
    );
    server.addAccount({ username: 'home', password: 'home', lists: { 1: crowdLists(server.url) }, vodInfo: crowdVodInfo });
    edition = await startEdition({ passXtream: true });
    browser = await launchBrowser();
    page = browser.page;
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    await page.goto(`${edition.url}/`, { waitUntil: 'load' });
    await storePlaylistsInPage(page, [
        record('xb-1', 'Browser account', server.url, USER, PASSWORD),
        record('xb-2', 'Refused account', server.url, USER, 'wrong'),
        record('xb-3', 'Gone account', server.url, 'gone', 'x'),
        record('xb-4', 'Big account', server.url, 'big', 'big'),
        record('xb-7', 'Crowd account', server.url, 'crowd', 'crowd'),
        record('xb-9', 'Crowd at home', server.url, 'home', 'home', { favorites: homeFavorites(server.url) }),
        record('xb-5', 'Held account', server.url, 'held', 'held'),
        record('xb-6', 'Odd account', server.url, 'odd', 'odd', { favorites: [BROKEN_FAVORITE, SOUND_FAVORITE] }),
    ]);
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => edition?.close(),
      () => server?.close(),
      () => posterServer?.close(),
      () => heldServer?.close(),
      () => slowServer?.close(),
      () => media && removeDir(media),
      () => clip && removeDir(clip),
    ),
  );

  test('a new user logs in at once on a cold page while the service worker installs: the account check goes straight to the backend and the library opens', async (t) => {
    const list = await startServerList([{ name: 'Loopback', url: server.url, active: true }]);
    const own = await launchBrowser();
    // The worker's install stands still at its manifest until the login has ended, however long that takes.
    const manifest = edition.hold('/ngsw.json');
    try {
      const tab = own.page;
      await pointPageServerListAt(tab, list.url);
      await tab.goto(`${edition.url}/`, { waitUntil: 'load' });
      // Which field has the focus when the form is first drawn: it must already be the name, since the
      // dialog's opening animation is no time for it to move (the user may be typing by then).
      await tab.evaluate(() => {
        window.focusAtFirstDraw = new Promise((resolve) => {
          const look = () => {
            if (!document.querySelector('app-xtream-code-import input[name=username]')) return;
            seen.disconnect();
            resolve(document.activeElement?.getAttribute('name') ?? document.activeElement?.tagName ?? null);
          };
          const seen = new MutationObserver(look);
          seen.observe(document.body, { childList: true, subtree: true });
        });
      });
      await tab.locator('app-header .add-button').click({ timeout: 20_000 });
      assert.equal(await tab.evaluate(() => window.focusAtFirstDraw), 'username', 'the name field focused as the form is first drawn');
      const form = tab.locator('app-xtream-code-import');
      await form.locator('input[name=username]').fill(USER, { timeout: 20_000 });
      await form.locator('input[name=password]').fill(PASSWORD);
      // The page registers the worker once it is stable (at the latest after 30 s); it asks for its
      // manifest as soon as it is active, and the login goes out during its install.
      await waitUntil(() => manifest.requests() > 0, 'the service worker installing', 40_000);
      const checks = () => edition.arrivals.filter((a) => a.path.endsWith('action=get_account_info'));
      const before = checks().length;
      const clicked = Date.now();
      await form.locator('[data-test=add]').click();
      const outcome = await Promise.race([
        tab.locator('app-browser-xtream-main-container').waitFor({ timeout: 20_000 }).then(() => 'the library'),
        tab.locator('[matsnackbarlabel]').first().waitFor({ timeout: 20_000 }).then(async () => `the toast "${(await tab.locator('[matsnackbarlabel]').first().textContent()).trim()}"`),
      ]);
      const opened = Date.now();
      const check = checks()[before];
      t.diagnostic(`click → ${outcome} ${((opened - clicked) / 1000).toFixed(2)} s, → the backend's account check ${check ? `${((check.at - clicked) / 1000).toFixed(2)} s` : 'never'}`);
      assert.equal(outcome, 'the library');
      assert.ok(check && check.at - clicked < 5000, 'the account check reached the backend within its 5 s');
      assert.equal(await tab.evaluate(() => navigator.serviceWorker.controller), null, 'the page loaded without the worker goes on without it');
      await tab.locator('app-browser-category-view .category', { hasText: 'Comedy' }).waitFor({ timeout: 20_000 });
      mkdirSync(OUT_DIR, { recursive: true });
      await tab.screenshot({ path: path.join(OUT_DIR, 'xtream-browser-cold-login.png') });

      // Once installed, the worker serves the next load of the page, and the backend's requests still pass it by.
      manifest.release();
      await waitUntil(() => tab.evaluate(workerInstalled), 'the service worker active with its files', 60_000);
      await tab.addInitScript(() => performance.setResourceTimingBufferSize(10_000));
      await tab.reload({ waitUntil: 'load' });
      assert.equal(await tab.evaluate(() => navigator.serviceWorker.controller !== null), true, 'the worker in control of the page loaded again');
      await tab.locator('app-browser-category-view .category', { hasText: 'Comedy' }).waitFor({ timeout: 20_000 });
      const sources = await tab.evaluate(() => {
        const api = performance.getEntriesByType('resource').filter((entry) => new URL(entry.name).pathname.startsWith('/api/'));
        return [...new Set(api.map((entry) => entry.workerMatchedSourceType ?? null))];
      });
      assert.deepEqual(sources, ['network'], 'the backend\'s requests routed past the worker');
    } finally {
      manifest.release();
      await closeAll(
        () => own.close(),
        () => list.close(),
      );
    }
  });

  test('films: categories filter as one types, a category sorts by rating, a film plays in the dialog and Close stops it', async () => {
    await open('Browser account');
    const categories = 'app-browser-category-view .category';
    await page.locator(categories, { hasText: 'Comedy' }).waitFor({ timeout: 20_000 });
    await titlesSettle(categories, ['Drama', 'Comedy']);
    await page.locator('app-navigation-bar input[type=search]').fill('dra');
    await titlesSettle(categories, ['Drama']);

    await page.locator(categories, { hasText: 'Drama' }).click();
    const cards = 'app-browser-category-content-view .card .title';
    await page.locator(cards).first().waitFor({ timeout: 20_000 });
    await titlesSettle(cards, ['Harbour', 'Alpine', 'Coast']);
    assert.equal(await page.locator('app-navigation-bar input[type=search]').inputValue(), '');
    await page.locator('app-navigation-bar .sort').click();
    await page.locator('[data-sort="rating"]').click();
    await titlesSettle(cards, ['Alpine', 'Harbour', 'Coast']);
    assert.ok(await page.locator('[data-sort="alpha"]').isVisible(), 'the sort menu stays open after a choice');
    await page.keyboard.press('Escape');
    assert.deepEqual(await titles('app-navigation-bar .crumb'), ['All categories', 'Drama']);
    await shotAtBothWidths('xtream-browser-grid');

    await page.locator('app-browser-category-content-view .card', { hasText: 'Alpine' }).click();
    await page.locator('app-vod-details h2', { hasText: 'Alpine' }).waitFor({ timeout: 20_000 });
    await titlesSettle('app-navigation-bar .crumb', ['All categories', 'Drama', 'Alpine']);
    await page.locator('app-vod-details .play').click();
    await page.locator('mat-dialog-container h2', { hasText: 'Alpine' }).waitFor({ timeout: 10_000 });
    await playing('mat-dialog-container video');
    await page.locator('mat-dialog-container button', { hasText: 'Fechar' }).click();
    await page.locator('mat-dialog-container').waitFor({ state: 'detached', timeout: 10_000 });
    assert.equal(await page.locator('video').count(), 0);
    assert.ok(server.log.some((r) => r.path === `/movie/${USER}/${PASSWORD}/42.mp4`));
    assert.deepEqual(server.requests(USER, 'get_vod_info').at(-1).params, ['password', 'username', 'action', 'vod_id']);
  });

  test("an account opened while the home page still checks another one keeps its library when that other account's check says it has expired", async () => {
    server.addAccount({ username: 'lapsed', password: 'lapsed', status: 'Expired', lists: { 1: LISTS } });
    await storePlaylistsInPage(page, [record('xb-8', 'Lapsed account', server.url, 'lapsed', 'lapsed')]);
    let release;
    server.fault('lapsed', 'get_account_info', { until: new Promise((go) => (release = go)) });
    const checksOfLapsed = () => server.log.filter((r) => r.username === 'lapsed' && r.action === 'get_account_info').length;
    const before = checksOfLapsed();
    try {
      await open('Browser account');
      await waitUntil(() => checksOfLapsed() > before, "the home page's check of the expired account, held at the server", 20_000);
      await page.locator('app-browser-category-view .category', { hasText: 'Comedy' }).waitFor({ timeout: 20_000 });
      await page.evaluate(() => {
        window.lapsedCheck = new Promise((resolve) =>
          addEventListener('message', (event) => {
            if (event.data?.type === 'XTREAM_RESPONSE' && event.data.payload?.user_info?.username === 'lapsed') resolve(true);
          }),
        );
      });
      release();
      assert.equal(await page.evaluate(() => Promise.race([window.lapsedCheck, new Promise((resolve) => setTimeout(resolve, 20_000, false))])), true, "the expired account's check reached the page");
      // A frame drawn after it: the open account's view is what it was.
      await page.waitForFunction(() => true, null, { polling: 'raf' });
      assert.equal(await page.locator('app-playlist-error-view').count(), 0, 'no error view over the open account');
      assert.deepEqual(await titles('app-browser-category-view .category'), ['Drama', 'Comedy']);
      await shot('xtream-browser-open-while-another-expires');
    } finally {
      release?.();
      server.fault('lapsed', 'get_account_info', null);
    }
  });

  test('favourites: the crumb "All categories" leads back to the categories, as it does from a category', async () => {
    await open('Browser account');
    const categories = 'app-browser-category-view .category';
    await page.locator(categories, { hasText: 'Comedy' }).waitFor({ timeout: 20_000 });
    await page.locator('app-navigation-bar button.favorites').click();
    await page.locator('.content[data-layout="favorites"]').waitFor({ timeout: 10_000 });
    assert.deepEqual(await titles('app-navigation-bar .crumb'), ['All categories']);
    await page.setViewportSize({ width: 800, height: 600 });
    await shot('xtream-browser-favorites-crumb-800');
    await page.setViewportSize({ width: 1280, height: 960 });
    await shot('xtream-browser-favorites-crumb-1280');
    const asked = server.requests(USER, 'get_vod_categories').length;
    await page.locator('app-navigation-bar .crumb', { hasText: 'All categories' }).click();
    await titlesSettle(categories, ['Drama', 'Comedy']);
    assert.equal(await page.locator('.content').getAttribute('data-layout'), 'category');
    assert.equal(server.requests(USER, 'get_vod_categories').length, asked + 1);
    await shot('xtream-browser-favorites-crumb-back-1280');
    await page.setViewportSize({ width: 800, height: 600 });
    await shot('xtream-browser-favorites-crumb-back-800');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test('series: seasons 1, 2, 10; an episode of season 2 plays HLS; the series becomes a favourite', async () => {
    await open('Browser account');
    await page.locator('app-navigation-bar mat-button-toggle[data-type="series"] button').click();
    await page.locator('app-browser-category-view .category', { hasText: 'Shows' }).click({ timeout: 20_000 });
    await page.locator('app-browser-category-content-view .card', { hasText: 'Tide' }).click({ timeout: 20_000 });
    const seasons = 'app-browser-season-container .season';
    await page.locator(seasons).first().waitFor({ timeout: 20_000 });
    await titlesSettle(seasons, ['Season 1', 'Season 2', 'Season 10']);
    await shotAtBothWidths('xtream-browser-series');

    await page.locator('app-browser-serial-details .add').click();
    await page.locator('[matsnackbarlabel]', { hasText: 'Adicionado aos favoritos' }).last().waitFor({ timeout: 10_000 });
    await page.locator('app-browser-serial-details .remove').waitFor({ timeout: 5_000 });

    await page.locator(seasons, { hasText: 'Season 2' }).click();
    // The season's episodes take the place of the season list once the click has been handled.
    await titlesSettle('app-browser-season-container .card', ['< Back to seasons', '1. Second start', '2. Second end']);
    await page.locator('app-browser-season-container .episode', { hasText: 'Second start' }).click();
    await page.locator('mat-dialog-container h2', { hasText: 'Second start' }).waitFor({ timeout: 10_000 });
    await playing('mat-dialog-container video');
    await page.keyboard.press('Escape');
    await page.locator('mat-dialog-container').waitFor({ state: 'detached', timeout: 10_000 });

    await page.locator('app-navigation-bar .favorites').click();
    // The series page stays until the favourites view replaces it.
    await page.locator('app-browser-serial-details').waitFor({ state: 'detached', timeout: 10_000 });
    await titlesSettle('app-browser-category-content-view .card .title', ['Tide']);
  });

  test('live TV: a channel plays above its decoded short guide, and its star keeps it', async () => {
    await open('Browser account');
    await page.locator('app-navigation-bar mat-button-toggle[data-type="itv"] button').click();
    await page.locator('app-browser-category-view .category', { hasText: 'News' }).click({ timeout: 20_000 });
    await page.locator('app-portal-live-stream-layout', { hasText: 'Channel One' }).waitFor({ timeout: 20_000 });
    await page.getByText('Channel One', { exact: true }).click();
    await playing('app-portal-live-stream-layout video');
    await page.locator('app-epg-view', { hasText: 'Now on air' }).waitFor({ timeout: 10_000 });
    const guide = server.requests(USER, 'get_short_epg').at(-1);
    assert.deepEqual(guide.params, ['password', 'username', 'action', 'stream_id', 'limit']);
    await page.locator('app-navigation-bar .star').click();
    await page.locator('[matsnackbarlabel]', { hasText: 'Adicionado aos favoritos' }).last().waitFor({ timeout: 10_000 });
    await titlesSettle('app-navigation-bar .star', ['star']);
    await shotAtBothWidths('xtream-browser-live');
  });

  test('a category of thousands has every card in the page at once and every poster asked for; the last card shows as soon as it is scrolled to', async () => {
    await open('Big account');
    posterHits.clear();
    await page.locator('app-browser-category-view .category', { hasText: 'Thousands' }).click({ timeout: 20_000 });
    const grid = 'app-browser-category-content-view';
    // Read in the same task that first sees a card: the grid draws its cards all at once or not at all.
    const first = await page.waitForFunction((css) => document.querySelectorAll(css).length || null, `${grid} .card`, { timeout: 60_000 });
    assert.equal(await first.jsonValue(), BIG, 'every card in the page as soon as there is one');
    // Nothing has been scrolled: the posters of cards far below the window are asked for too.
    await waitUntil(() => posterHits.size === BIG, `all ${BIG} posters asked for`, 120_000).catch((error) =>
      assert.fail(`${error.message}: ${posterHits.size} were`),
    );
    assert.ok(posterHits.has(`/poster/${BIG}.png`));

    // Scrolled to its end, the grid shows its last card with its poster, and draws no card more.
    const last = await page.waitForFunction(
      (css) => {
        const scroller = document.querySelector(css);
        const cards = scroller.querySelectorAll('.card');
        const card = cards[cards.length - 1];
        const box = card.getBoundingClientRect();
        const view = scroller.getBoundingClientRect();
        const poster = card.querySelector('img.poster');
        if (box.height > 0 && box.top >= view.top && box.bottom <= view.bottom + 1 && poster.complete && poster.naturalWidth > 0) {
          return { cards: cards.length, title: card.querySelector('.title').textContent.trim(), poster: poster.getAttribute('src') };
        }
        scroller.scrollTop = scroller.scrollHeight;
        return null;
      },
      grid,
      { timeout: 60_000, polling: 'raf' },
    );
    assert.deepEqual(await last.jsonValue(), { cards: BIG, title: `Big ${BIG}`, poster: `${posterServer.url}/poster/${BIG}.png` });
    await shot('xtream-browser-grid-last-card');
  });

  // Posters from another host, and from the account's own server, the film's host: Chromium opens
  // 6 connections a host, and the film must not wait behind 5,000 posters for one.
  for (const [origin, account, user, hits] of [
    ['a slow origin', 'Crowd account', 'crowd', slowHits],
    ["the account's own server, the film's host", 'Crowd at home', 'home', homeHits],
  ]) {
    const film = `/movie/${user}/${user}/${CROWD_FILM}.mp4`;
    test(`Play right after opening a category of 5,000 films, its posters from ${origin}: the dialog shows its spinner at once, until the film's first frame, which comes soon after`, async () => {
      await open(account);
      hits.clear();
      await page.locator('app-browser-category-view .category', { hasText: 'Crowd' }).click({ timeout: 20_000 });
      const opened = Date.now();
      await page.waitForFunction((css) => document.querySelectorAll(css).length === 5000 || null, 'app-browser-category-content-view .card', { timeout: 60_000 });
      // The posters are on their way and far from all come: each is answered 15 ms to 1.5 s after it was asked for.
      await waitUntil(() => hits.size >= 6, 'the first posters asked for', 30_000);
      await page.locator('app-browser-category-content-view .card', { hasText: 'Crowd 1' }).first().click();
      await page.locator('app-vod-details .play').waitFor({ timeout: 20_000 });
      // Watches from before the press: what the dialog holds when its content is first in the page, and
      // how far the film had come when the spinner went.
      await page.evaluate(() => {
        const observer = new MutationObserver(() => {
          const dialog = document.querySelector('mat-dialog-container');
          const heading = dialog?.querySelector('h2');
          if (!window.__firstLook && heading?.textContent.trim()) window.__firstLook = { heading: heading.textContent.trim(), spinner: !!dialog.querySelector('mat-spinner') };
          if (!window.__firstLook?.spinner || dialog?.querySelector('mat-spinner')) return;
          observer.disconnect();
          const video = dialog?.querySelector('video');
          window.__spinnerGone = { frame: (video?.readyState ?? 0) >= 2, failed: !!dialog?.querySelector('app-playback-failed[data-reason]') };
        });
        window.__firstLook = window.__spinnerGone = null;
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      const pressed = Date.now();
      await page.locator('app-vod-details .play').click();
      const firstLook = await page.waitForFunction(() => window.__firstLook, null, { timeout: 10_000 });
      assert.deepEqual(await firstLook.jsonValue(), { heading: `Crowd film ${CROWD_FILM}`, spinner: true }, 'the spinner in the dialog from its first frame');
      await page.setViewportSize({ width: 800, height: 600 });
      await shot(`xtream-browser-crowd-${user}-play-spinner-800`);
      await page.setViewportSize({ width: 1280, height: 960 });
      await shot(`xtream-browser-crowd-${user}-play-spinner-1280`);
      const frame = await page
        .waitForFunction(
          () => {
            const video = document.querySelector('mat-dialog-container video');
            return video && video.readyState >= 2 && video.videoWidth > 0 && { spinner: !!document.querySelector('mat-dialog-container mat-spinner') };
          },
          null,
          { polling: 'raf', timeout: 30_000 },
        )
        .catch(() => assert.fail(`no first frame 30 s after Play; the film ${server.log.some((r) => r.path === film) ? 'was' : 'was never'} asked for`));
      const firstFrameMs = Date.now() - pressed;
      const asked = hits.size;
      console.log(`crowd, posters from ${origin}: Play ${pressed - opened} ms after opening; first frame ${firstFrameMs} ms after Play; ${asked} of ${CROWD} posters asked for by then`);
      assert.equal((await frame.jsonValue()).spinner, false, 'the spinner gone with the first frame');
      assert.deepEqual(await page.evaluate(() => window.__spinnerGone), { frame: true, failed: false }, 'the spinner went with the film\'s first frame, not before');
      // 5 s on a quiet machine; the bound leaves room for a busy one, far below the half minute the engine's code waited.
      assert.ok(firstFrameMs < 12_000, `the first frame ${firstFrameMs} ms after Play`);
      assert.ok(server.log.some((r) => r.path === film));
      await shot(`xtream-browser-crowd-${user}-play-frame-1280`);
      await page.setViewportSize({ width: 800, height: 600 });
      await shot(`xtream-browser-crowd-${user}-play-frame-800`);
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.locator('mat-dialog-container button', { hasText: 'Fechar' }).click();
      await page.locator('mat-dialog-container').waitFor({ state: 'detached', timeout: 10_000 });
    });
  }

  test("a live channel played from a favourites grid whose posters come from the channel's own host: the posters still coming wait while the dialog is open, and come once it closes", async () => {
    await open('Crowd at home');
    await page.locator('app-browser-category-view .category', { hasText: 'Crowd' }).waitFor({ timeout: 20_000 });
    homeHits.clear();
    await page.locator('app-navigation-bar button.favorites').click();
    const cards = 'app-browser-category-content-view .card';
    await page.waitForFunction(([css, count]) => document.querySelectorAll(css).length === count || null, [cards, HOME_FAVORITES + 1], { timeout: 30_000 });
    await waitUntil(() => homeHits.size >= 6, 'the first posters asked for', 30_000);
    const pressed = Date.now();
    await page.locator(cards, { hasText: 'Channel One' }).click();
    await page.waitForFunction(() => document.querySelector('mat-dialog-container video')?.readyState >= 2 || null, null, { polling: 'raf', timeout: 30_000 }).catch(() =>
      assert.fail(`no first frame 30 s after Play; the channel ${server.log.some((r) => r.path === '/live/home/home/1001.m3u8') ? 'was' : 'was never'} asked for`),
    );
    const firstFrameMs = Date.now() - pressed;
    const stillComing = () => page.evaluate((css) => [...document.querySelectorAll(css)].filter((image) => image.hasAttribute('src') && !image.complete).length, `${cards} img.poster`);
    const held = () => page.evaluate((css) => [...document.querySelectorAll(css)].filter((image) => !image.hasAttribute('src')).length, `${cards} img.poster`);
    console.log(`favourites at home: first frame ${firstFrameMs} ms after the click; ${homeHits.size} of ${HOME_FAVORITES} posters asked for, ${await held()} held back`);
    assert.equal(await stillComing(), 0, 'no poster loading while the channel plays');
    assert.ok(firstFrameMs < 12_000, `the first frame ${firstFrameMs} ms after the click`);
    await shotAtBothSizes('xtream-browser-favorites-home-live');
    const asked = homeHits.size;
    await page.locator('mat-dialog-container button', { hasText: 'Fechar' }).click();
    await page.locator('mat-dialog-container').waitFor({ state: 'detached', timeout: 10_000 });
    await waitUntil(() => homeHits.size > asked + 6, 'the posters held back asked for again', 30_000);
    assert.equal(await held(), 0, 'every poster asked for again');
    await page.waitForFunction((css) => [...document.querySelectorAll(css)].slice(0, 5).every((image) => image.complete && image.naturalWidth > 0) || null, `${cards} img.poster`, { timeout: 30_000 });
    await shotAtBothSizes('xtream-browser-favorites-home-after-close');
  });

  test('cards stand at their final size before their posters come: nothing moves when they arrive, failed and missing ones alike', async () => {
    await open('Held account');
    heldAnswers = [];
    releasePosters = () => {
      releasePosters = null;
      for (const answer of heldAnswers.splice(0)) answer();
    };
    const grid = 'app-browser-category-content-view';
    try {
      await page.locator('app-browser-category-view .category', { hasText: 'Held posters' }).click({ timeout: 20_000 });
      await page.waitForFunction((css) => document.querySelectorAll(css).length, `${grid} .card`, { timeout: 60_000 });
      // Straight down to the middle of the category, before a single poster has come.
      await page.evaluate((css) => {
        const scroller = document.querySelector(css);
        scroller.scrollTop = scroller.scrollHeight / 2;
      }, grid);
      /** In the page: the boxes of the cards in view (and of their poster boxes), with what each shows. */
      const cardsInView = (css) => {
        const scroller = document.querySelector(css);
        const view = scroller.getBoundingClientRect();
        const boxes = [];
        scroller.querySelectorAll('.card').forEach((card, index) => {
          const box = card.getBoundingClientRect();
          if (box.bottom <= view.top || box.top >= view.bottom) return;
          const picture = card.querySelector('.poster, .no-cover').getBoundingClientRect();
          const img = card.querySelector('img.poster');
          boxes.push({
            index,
            card: [box.x, box.y, box.width, box.height],
            picture: [picture.x, picture.y, picture.width, picture.height],
            shows: !img ? 'no cover' : !img.complete ? 'pending' : img.naturalWidth === 0 ? 'failed' : img.src.endsWith('default-poster.png') ? 'default' : 'poster',
          });
        });
        return { scrollTop: scroller.scrollTop, boxes };
      };
      const layout = ({ scrollTop, boxes }) => ({ scrollTop, boxes: boxes.map(({ index, card, picture }) => ({ index, card, picture })) });
      // The posters in view have been asked for and are held: none has come.
      await page.waitForFunction(() => true, null, { polling: 'raf' });
      const before = await page.evaluate(cardsInView, grid);
      assert.ok(before.boxes.length >= 10, `cards in view: ${before.boxes.length}`);
      assert.deepEqual([...new Set(before.boxes.map((b) => b.shows))].sort(), ['no cover', 'pending']);
      assert.deepEqual([...new Set(before.boxes.map((b) => b.card[3]))], [295], 'one height for every card');
      assert.deepEqual([...new Set(before.boxes.map((b) => `${b.picture[2]}x${b.picture[3]}`))], ['170x255'], 'one 2:3 box for every picture');
      await shot('xtream-browser-grid-posters-held');

      releasePosters();
      const after = await settles(
        async () => {
          const now = await page.evaluate(cardsInView, grid);
          return now.boxes.every((b) => b.shows === 'poster' || b.shows === 'default' || b.shows === 'no cover') ? layout(now) : now;
        },
        layout(before),
        'the cards in view, once their posters have come',
        60_000,
      );
      assert.ok(after.boxes.length === before.boxes.length);
      const shown = new Set((await page.evaluate(cardsInView, grid)).boxes.map((b) => b.shows));
      assert.deepEqual([...shown].sort(), ['default', 'no cover', 'poster'], 'posters, failed ones replaced by the default poster, and placeholders all in view');
      await shot('xtream-browser-grid-posters-come');
    } finally {
      releasePosters?.();
    }
  });

  test('with the service worker in control, every poster of a category of thousands goes to the network at once, as without it', async (t) => {
    /**
     * Opens the category of thousands in a fresh chromium, on a second visit when the worker is
     * allowed (the first one registers it), and reads when each poster's fetch started.
     */
    const posterStarts = async (serviceWorkers) => {
      const own = await launchBrowser({ serviceWorkers });
      try {
        const tab = own.page;
        // Routed only until the account is stored: a routed context sends every request through the driver.
        await own.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
        await tab.addInitScript(() => performance.setResourceTimingBufferSize(100_000));
        await tab.goto(`${edition.url}/`, { waitUntil: 'load' });
        await storePlaylistsInPage(tab, [record('xb-4', 'Big account', server.url, 'big', 'big')]);
        // It registers once the app is stable, at the latest after 30 s, then installs the app's files;
        // the next load of the page is in its control.
        if (serviceWorkers === 'allow') await waitUntil(() => tab.evaluate(workerInstalled), 'the service worker active with its files', 120_000);
        await own.context.unrouteAll();
        await tab.goto(`${edition.url}/xtreams/xb-4`, { waitUntil: 'load' });
        assert.equal(await tab.evaluate(() => navigator.serviceWorker.controller !== null), serviceWorkers === 'allow', 'the worker in control');
        await tab.locator('app-browser-category-view .category', { hasText: 'Thousands' }).click({ timeout: 30_000 });
        const prefix = `${posterServer.url}/poster/`;
        const entries = await tab.waitForFunction(
          ({ prefix, count }) => {
            const found = performance.getEntriesByType('resource').filter((entry) => entry.name.startsWith(prefix));
            return found.length === count && found.map((entry) => ({ fetchStart: entry.fetchStart, source: entry.workerMatchedSourceType ?? null }));
          },
          { prefix, count: BIG },
          { timeout: 180_000, polling: 500 },
        );
        const starts = await entries.jsonValue();
        const times = starts.map((entry) => entry.fetchStart);
        return { spread: Math.max(...times) - Math.min(...times), sources: [...new Set(starts.map((entry) => entry.source))] };
      } finally {
        await own.close();
      }
    };
    const without = await posterStarts('block');
    const withWorker = await posterStarts('allow');
    t.diagnostic(`${BIG} posters, fetch start spread: ${Math.round(without.spread)} ms without the worker, ${Math.round(withWorker.spread)} ms with it in control`);
    // Routed past the worker: its fetch handler never sees them. Through it, the spread was 6.6 s and more.
    assert.deepEqual(withWorker.sources, ['network']);
    assert.ok(withWorker.spread <= 3 * without.spread + 3000, `spread ${Math.round(withWorker.spread)} ms with the worker, ${Math.round(without.spread)} ms without`);
  });

  test('the film dialog gives the keyboard to the player: Space pauses and plays, and acts on Fechar only after Tab', async () => {
    await open('Browser account');
    await page.locator('app-browser-category-view .category', { hasText: 'Drama' }).click({ timeout: 20_000 });
    await page.locator('app-browser-category-content-view .card', { hasText: 'Harbour' }).click({ timeout: 20_000 });
    await page.locator('app-vod-details .play').click({ timeout: 20_000 });
    await page.locator('mat-dialog-container h2', { hasText: 'Harbour' }).waitFor({ timeout: 10_000 });
    await playing('mat-dialog-container video');
    // The default player, ArtPlayer, holds the keyboard in its container.
    await page.waitForFunction(() => document.activeElement?.matches('mat-dialog-container .artplayer-container'), null, { timeout: 10_000 });
    const video = 'mat-dialog-container video';
    await page.keyboard.press('Space');
    await page.waitForFunction((css) => document.querySelector(css)?.paused, video, { timeout: 10_000 });
    await shot('xtream-browser-dialog-paused');
    await page.keyboard.press('Space');
    await page.waitForFunction((css) => document.querySelector(css)?.paused === false, video, { timeout: 10_000 });
    assert.equal(await page.locator('mat-dialog-container').count(), 1);
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Fechar', null, { timeout: 10_000 });
    await page.keyboard.press('Space');
    await page.locator('mat-dialog-container').waitFor({ state: 'detached', timeout: 10_000 });
  });

  test('a title opened from the favourites of another content type leaves them by its own button', async () => {
    const grid = 'app-browser-category-content-view .card .title';
    const showFavorites = async (expected) => {
      await page.locator('app-navigation-bar .favorites').click();
      await titlesSettle(grid, expected);
    };
    const removeShown = async (screen) => {
      await page.locator(`${screen} .remove`).click({ timeout: 20_000 });
      await page.locator('[matsnackbarlabel]', { hasText: 'Removido dos favoritos' }).last().waitFor({ timeout: 10_000 });
      await page.locator(`${screen} .add`).waitFor({ timeout: 5_000 });
    };
    await open('Browser account');
    await page.locator('app-browser-category-view .category', { hasText: 'Drama' }).click({ timeout: 20_000 });
    await page.locator('app-browser-category-content-view .card', { hasText: 'Alpine' }).click({ timeout: 20_000 });
    await page.locator('app-vod-details .add').click({ timeout: 20_000 });
    await page.locator('[matsnackbarlabel]', { hasText: 'Adicionado aos favoritos' }).last().waitFor({ timeout: 10_000 });

    // The series type selected, the film opened from the favourites: its button removes the film.
    await page.locator('app-navigation-bar mat-button-toggle[data-type="series"] button').click();
    await showFavorites(['Tide', 'Channel One', 'Alpine']);
    await page.locator('app-browser-category-content-view .card', { hasText: 'Alpine' }).click();
    await removeShown('app-vod-details');
    await showFavorites(['Tide', 'Channel One']);

    // The film type selected, the series opened from the favourites: its button removes the series.
    await page.locator('app-navigation-bar mat-button-toggle[data-type="vod"] button').click();
    await showFavorites(['Tide', 'Channel One']);
    await page.locator('app-browser-category-content-view .card', { hasText: 'Tide' }).click();
    await page.locator('app-browser-season-container .season').first().waitFor({ timeout: 20_000 });
    await removeShown('app-browser-serial-details');
    await showFavorites(['Channel One']);
    await shot('xtream-browser-favourites-after-removal');
  });

  test('a film page is drawn only from its own details: an empty record and a 500 show the error view, a rating of "0" no rating; a stored favourite without an id can be removed', async () => {
    const content = 'app-browser-xtream-main-container .content';
    const cards = 'app-browser-category-content-view .card';
    /** The page once the details request has been answered: the spinner gone, and what the page shows. */
    const afterDetails = async (layout) => {
      await page.waitForFunction(
        ([css, wanted]) => document.querySelector(css)?.dataset.layout === wanted && !document.querySelector(`${css} mat-spinner`),
        [content, layout],
        { timeout: 20_000 },
      );
      return page.locator(content).evaluate((el) => ({ text: el.textContent.replace(/\s+/g, ' ').trim(), buttons: el.querySelectorAll('button').length }));
    };
    const backToCategory = async () => {
      await page.locator('app-navigation-bar .crumb', { hasText: 'Odd' }).click();
      await page.locator(cards).first().waitFor({ timeout: 20_000 });
    };
    await open('Odd account');
    await page.locator('app-browser-category-view .category', { hasText: 'Odd' }).click({ timeout: 20_000 });
    await page.locator(cards, { hasText: 'Empty record' }).click({ timeout: 20_000 });
    const empty = await afterDetails('error-view');
    assert.match(empty.text, /Algo deu errado/, 'the error view from an empty record');
    assert.equal(await page.locator('app-vod-details').count(), 0, 'no poster, Play or favourite button from an empty record');
    await shotAtBothSizes('xtream-browser-film-empty-record');

    await backToCategory();
    server.fault('odd', 'get_vod_info', 500);
    await page.locator(cards, { hasText: 'Failing' }).click();
    const failed = await afterDetails('error-view');
    server.fault('odd', 'get_vod_info', null);
    assert.match(failed.text, /Algo deu errado/);
    assert.doesNotMatch(failed.text, /Categoria vazia/);
    await page.locator('[matsnackbarlabel]', { hasText: 'Error: Internal Server Error (Status: 500)' }).last().waitFor({ timeout: 10_000 });
    await shotAtBothWidths('xtream-browser-film-details-500');
    // Opened again once the server answers, the film draws its page.
    await backToCategory();
    await page.locator(cards, { hasText: 'Failing' }).click();
    await page.locator('app-vod-details h2', { hasText: 'Failing' }).waitFor({ timeout: 20_000 });

    await backToCategory();
    await page.locator(cards, { hasText: 'Unrated' }).click();
    await page.locator('app-vod-details h2', { hasText: 'Unrated' }).waitFor({ timeout: 20_000 });
    assert.deepEqual(await titles('app-vod-details .fact'), ['Gênero: Drama'], 'a rating of "0" is no rating');
    await shotAtBothWidths('xtream-browser-film-unrated');

    // Adding the film stores it once, with its id; the broken entry is still there beside it.
    const storedFavorites = () =>
      page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const request = indexedDB.open('Corvane');
            request.onsuccess = () => {
              const get = request.result.transaction('playlists').objectStore('playlists').get('xb-6');
              get.onsuccess = () => { request.result.close(); resolve(get.result.favorites); };
              get.onerror = () => reject(get.error);
            };
          }),
      );
    await page.locator('app-navigation-bar .favorites').click();
    await titlesSettle(`${cards} .title`, ['No name', 'Unrated']);
    const asked = server.requests('odd', 'get_vod_info').length;
    await page.locator(cards, { hasText: 'No name' }).click();
    const dialog = page.locator('mat-dialog-container', { hasText: 'Remover dos favoritos' });
    await dialog.waitFor({ timeout: 10_000 });
    // The picture once the dialog has finished opening.
    await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'), null, { timeout: 10_000 });
    await shot('xtream-browser-broken-favourite-removal');
    assert.equal(server.requests('odd', 'get_vod_info').length, asked, 'the broken entry opens no page');
    await dialog.locator('.confirm-dialog-confirm').click();
    await page.locator('[matsnackbarlabel]', { hasText: 'Removido dos favoritos' }).last().waitFor({ timeout: 10_000 });
    await titlesSettle(`${cards} .title`, ['Unrated']);
    assert.deepEqual(await storedFavorites(), [SOUND_FAVORITE]);
    await shot('xtream-browser-broken-favourite-removed');
  });

  test('a series page is drawn only from its own details: empty records and a 500 show the error view; a category that fails shows the error view, an empty one "Categoria vazia"', async () => {
    const content = 'app-browser-xtream-main-container .content';
    const cards = 'app-browser-category-content-view .card';
    const SHOWS = [
      { series_id: 500002, name: 'Empty details' },
      { series_id: 500003, name: 'Empty list' },
      { series_id: 500004, name: 'Failing show' },
      { series_id: 500005, name: 'Sound show' },
    ].map((show) => ({ ...show, cover: '', rating: '', last_modified: '1700000000', category_id: '7' }));
    server.addAccount({
      username: 'oddshows',
      password: 'odd',
      lists: {
        1: {
          vod_categories: [{ category_id: '6', category_name: 'No films' }],
          vod_streams: [],
          series_categories: [{ category_id: '7', category_name: 'Odd shows' }, { category_id: '8', category_name: 'Failing shows' }],
          series: SHOWS,
        },
      },
      seriesInfo: (id) =>
        ({
          500002: { info: [], episodes: [] },
          500003: [],
          500005: { info: { name: 'Sound show', plot: 'It holds.', cover: '', backdrop_path: [] }, episodes: { 1: [episode(7, 1, 'Only one')] } },
        })[id],
    });
    await storePlaylistsInPage(page, [record('xb-7', 'Odd shows account', server.url, 'oddshows', 'odd')]);
    const shown = () =>
      page.locator(content).evaluate((el) => ({ text: el.textContent.replace(/\s+/g, ' ').trim(), buttons: el.querySelectorAll('button').length }));
    /** The content once the request has been answered with `layout`: the spinner gone, and what it shows. */
    const answered = async (layout) => {
      await page
        .waitForFunction(
          ([css, wanted]) => document.querySelector(css)?.dataset.layout === wanted && !document.querySelector(`${css} mat-spinner`),
          [content, layout],
          { timeout: 20_000 },
        )
        .catch(async () => {
          const now = await page.locator(content).evaluate((el) => el.dataset.layout);
          assert.fail(`the content never showed "${layout}" without its spinner; it shows "${now}": ${JSON.stringify(await shown())}`);
        });
      return shown();
    };
    const toast = (text) => page.locator('[matsnackbarlabel]', { hasText: text }).last().waitFor({ timeout: 10_000 });
    const backToShows = async () => {
      await page.locator('app-navigation-bar .crumb', { hasText: 'Odd shows' }).click();
      await page.locator(cards).first().waitFor({ timeout: 20_000 });
    };

    // A category answered with an empty list is empty; one whose request fails is an error, not empty.
    await open('Odd shows account');
    await page.locator('app-browser-category-view .category', { hasText: 'No films' }).click({ timeout: 20_000 });
    assert.match((await answered('category_content')).text, /Categoria vazia/);
    await shotAtBothSizes('xtream-browser-category-empty');
    await page.locator('app-navigation-bar mat-button-toggle[data-type="series"] button').click();
    server.fault('oddshows', 'get_series', 500);
    await page.locator('app-browser-category-view .category', { hasText: 'Failing shows' }).click({ timeout: 20_000 });
    const failedCategory = await answered('error-view');
    server.fault('oddshows', 'get_series', null);
    assert.match(failedCategory.text, /Algo deu errado/);
    assert.doesNotMatch(failedCategory.text, /Categoria vazia/);
    await toast('Error: Internal Server Error (Status: 500)');
    await shotAtBothSizes('xtream-browser-category-500');

    await page.locator('app-navigation-bar .crumb', { hasText: 'All categories' }).click();
    await page.locator('app-browser-category-view .category', { hasText: 'Odd shows' }).click({ timeout: 20_000 });
    for (const [name, picture] of [['Empty details', 'xtream-browser-series-empty-record'], ['Empty list', 'xtream-browser-series-empty-list']]) {
      await page.locator(cards, { hasText: name }).click({ timeout: 20_000 });
      assert.match((await answered('error-view')).text, /Algo deu errado/, `the error view from "${name}"`);
      assert.equal(await page.locator('app-browser-serial-details').count(), 0, `no favourite button or season heading from "${name}"`);
      await shotAtBothSizes(picture);
      await backToShows();
    }

    server.fault('oddshows', 'get_series_info', 500);
    await page.locator(cards, { hasText: 'Failing show' }).click();
    const failedSeries = await answered('error-view');
    server.fault('oddshows', 'get_series_info', null);
    assert.match(failedSeries.text, /Algo deu errado/);
    await toast('Error: Internal Server Error (Status: 500)');
    await backToShows();

    // A sound record draws the page, and Add stores the series with its id and name.
    await page.locator(cards, { hasText: 'Sound show' }).click();
    await page.locator('app-browser-serial-details h2', { hasText: 'Sound show' }).waitFor({ timeout: 20_000 });
    await page.locator('app-browser-serial-details .add').click();
    await toast('Adicionado aos favoritos');
    await page.locator('app-navigation-bar .favorites').click();
    await titlesSettle(`${cards} .title`, ['Sound show']);
    await shotAtBothSizes('xtream-browser-series-favourite');
    const favorites = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const request = indexedDB.open('Corvane');
          request.onsuccess = () => {
            const get = request.result.transaction('playlists').objectStore('playlists').get('xb-7');
            get.onsuccess = () => { request.result.close(); resolve(get.result.favorites); };
            get.onerror = () => reject(get.error);
          };
        }),
    );
    assert.deepEqual(favorites, [{ name: 'Sound show', series_id: 500005, cover: '' }]);
  });

  test('a refused account shows "Não autorizado"; a server that answers 404 the not-found view and its toast', async () => {
    await open('Refused account');
    await page.locator('app-playlist-error-view', { hasText: 'Não autorizado' }).waitFor({ timeout: 20_000 });
    assert.equal(await page.locator('app-navigation-bar input[type=search]').count(), 0);

    await open('Gone account');
    await page.locator('app-playlist-error-view', { hasText: 'Portal não encontrado' }).waitFor({ timeout: 20_000 });
    await page.locator('[matsnackbarlabel]', { hasText: 'Error: Not Found (Status: 404)' }).last().waitFor({ timeout: 10_000 });
    await shot('xtream-browser-not-found');
  });
});
