// Film and series pages in the real window: a new user imports the loopback account, plays a film
// past a position save, continues it after a restart, steps through episodes across seasons,
// continues the furthest one, and marks an episode watched; everything survives a restart. A title
// whose details cannot be read shows the error view; a download that breaks off can be tried again.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { invoke, launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { makeMedia } from '../lib/media.mjs';
import { clickText, goHome, libraryAddressId, openCard, submitXtreamLogin } from '../lib/library.mjs';
import { pointServerListAt, startServerList } from '../lib/server-list.mjs';
import { startXtreamServer } from '../lib/xtream-server.mjs';
import { settles, waitFor, waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const USER = 'e2e-titles';
const PASSWORD = 'pw1';
const FILM = 1001;
// Rated by nobody: its server sends the rating "0" on its page and none in the list.
const UNRATED_FILM = 1002;
const SERIES = 2001;
// A season far longer than a screen: its rows are drawn as the page scrolls towards them.
const LONG_SERIES = 2002;
const LONG_EPISODES = 150;
const NOW = Math.floor(Date.now() / 1000);
// Season keys "1", "2", "10", listed out of order; episode ids 30sn (season s, number n).
const EPISODES = {
  '10': [{ n: 1, id: 3101 }],
  '2': [
    { n: 2, id: 3022 },
    { n: 1, id: 3021 },
  ],
  '1': [
    { n: 3, id: 3013 },
    { n: 1, id: 3011 },
    { n: 2, id: 3012 },
  ],
};
const episodeTitle = (season, n) => `Episode S${season}E${n}`;

const LISTS = {
  live_categories: [],
  live_streams: [],
  vod_categories: [{ category_id: '1', category_name: 'Films' }],
  vod_streams: [
    { stream_id: FILM, name: 'First Film', category_id: '1', container_extension: 'mp4', added: String(NOW) },
    { stream_id: UNRATED_FILM, name: 'Unrated Film', category_id: '1', container_extension: 'mp4', rating: '', added: String(NOW - 60) },
  ],
  series_categories: [{ category_id: '2', category_name: 'Shows' }],
  series: [
    { series_id: SERIES, name: 'The Show', category_id: '2', last_modified: String(NOW) },
    { series_id: LONG_SERIES, name: 'The Long Show', category_id: '2', last_modified: String(NOW) },
  ],
};

const vodInfo = (id) => (Number(id) === UNRATED_FILM ? unratedInfo() : firstFilmInfo());
const unratedInfo = () => ({
  info: { name: 'Unrated Film', movie_image: '', rating: '0', releasedate: '2018-01-01', duration: '00:00:30', plot: 'Nobody rated it.' },
  movie_data: { stream_id: UNRATED_FILM, name: 'Unrated Film', container_extension: 'mp4' },
});
const firstFilmInfo = () => ({
  info: {
    name: 'First Film',
    movie_image: '',
    rating_imdb: '7.4',
    genre: 'Drama, Crime',
    releasedate: '2020-02-02',
    duration: '00:00:30',
    country: 'Brasil',
    plot: 'A test film.',
    director: 'Nobody',
    actors: 'Ana Lima, Bruno Costa',
  },
  movie_data: { stream_id: FILM, name: 'First Film', container_extension: 'mp4' },
});
const longSeriesInfo = () => ({
  info: { name: 'The Long Show', cover: '', plot: 'A long season.', genre: 'Drama', releaseDate: '2021-01-01', rating: '7', episode_run_time: '1' },
  seasons: [],
  episodes: {
    1: Array.from({ length: LONG_EPISODES }, (_, i) => ({
      id: String(40_000 + i + 1),
      episode_num: i + 1,
      season: 1,
      title: `Long episode ${i + 1}`,
      container_extension: 'mp4',
      info: { duration: '00:00:30', plot: 'One more episode.' },
    })),
  },
});
const seriesInfo = (id) => (Number(id) === LONG_SERIES ? longSeriesInfo() : showInfo());
const showInfo = () => ({
  info: { name: 'The Show', cover: '', plot: 'A test series.', genre: 'Comedy', releaseDate: '2021-01-01', rating: '7', episode_run_time: '1' },
  seasons: [],
  episodes: Object.fromEntries(
    Object.entries(EPISODES).map(([season, list]) => [
      season,
      list.map(({ n, id }) => ({ id: String(id), episode_num: n, season: Number(season), title: episodeTitle(season, n), container_extension: 'mp4', info: { duration: '00:00:30' } })),
    ]),
  ),
});

const waitLong = (driver, script, check, what, timeoutMs = 40_000) => waitFor(driver, script, check, what, timeoutMs);

async function sql(driver, query, values = []) {
  const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
  assert.ok(loaded.ok, loaded.error);
  const result = await invoke(driver, 'plugin:sql|select', { db: loaded.value, query, values });
  assert.ok(result.ok, result.error);
  return result.value;
}

/** Opens a title from the library's grid: content type, category, then its tile. */
async function openTile(driver, type, category, title) {
  await waitLong(driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the library shell');
  await click(driver, `app-navigation [data-content-type="${type}"]`);
  await clickText(driver, 'app-xtream-main-container .category-entry', category);
  await clickText(driver, 'app-grid-list .card .title', title);
}

/** After a restart: from the home page's playlist card back into the library. */
async function reopenLibrary(driver) {
  await goHome(driver);
  await openCard(driver, 'Loopback TV');
}

const VIDEO = `const v = document.querySelector('mat-dialog-container video');
  return v ? { t: v.currentTime, src: v.currentSrc || v.src, paused: v.paused } : null;`;
const TEXT = (selector) => `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent.replace(/\\s+/g, ' ').trim());`;

async function click(driver, selector, index = 0) {
  await waitLong(driver, `return document.querySelectorAll(${JSON.stringify(selector)}).length > ${index};`, Boolean, selector);
  // A tooltip or a closing overlay may stand over the spot for a moment; the press goes to the element.
  await driver.executeScript(`document.querySelectorAll(arguments[0])[arguments[1]].click();`, selector, index);
}

/** The row of one episode in the open season. */
const row = (n) => `.episode[data-episode-num="${n}"]`;

async function openSeason(driver, key) {
  if (await driver.executeScript(`return !!document.querySelector('app-season-container .back');`)) await click(driver, 'app-season-container .back');
  const keys = await waitLong(driver, TEXT('.season-key'), (k) => k.length === 3, 'the season cards');
  await click(driver, '.season-card', keys.indexOf(key));
  await waitLong(driver, TEXT('.season-title'), (t) => t[0]?.startsWith(`Temporada ${key} —`), `season ${key} open`);
}

/**
 * A page script: the top band as the user reads it, once its title shows: the width of its text
 * column, the lines its title and its facts take, and whether each button's icon and label lie
 * inside the button.
 */
const BAND = `const band = document.querySelector('app-title-band');
  const title = band?.querySelector('.title');
  if (!title?.textContent.trim()) return null;
  const box = (el) => el.getBoundingClientRect();
  const lines = (el) => { const range = document.createRange(); range.selectNodeContents(el); return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size; };
  const inside = (inner, outer) => inner.left >= outer.left - 1 && inner.right <= outer.right + 1 && inner.top >= outer.top - 1 && inner.bottom <= outer.bottom + 1;
  return {
    column: Math.round(box(band.querySelector('.about')).width),
    titleLines: lines(title),
    factLines: lines(band.querySelector('.facts')),
    buttons: [...band.querySelectorAll('.actions button')].map((b) => ({
      text: b.textContent.trim(),
      inside: [...b.querySelectorAll('mat-icon, .mdc-button__label')].every((part) => inside(box(part), box(b))),
    })),
  };`;

/** A page script: how far the series page scrolls sideways, and what of the season list lies past its right edge. */
const SIDEWAYS = `const outlet = document.querySelector('app-xtream-main-container .outlet');
  const list = document.querySelector('app-season-container');
  if (!outlet || !list) return null;
  const right = list.getBoundingClientRect().right - parseFloat(getComputedStyle(list).paddingRight);
  const past = [...list.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > right + 1);
  return { sideways: outlet.scrollWidth - outlet.clientWidth, past: past.slice(0, 4).map((e) => e.className || e.tagName) };`;

async function windowAt(driver, width, height) {
  await driver.manage().window().setRect({ x: 0, y: 0, width, height });
  await waitLong(driver, `return [innerWidth, innerHeight];`, ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);
}

/** Waits until the dialog has gone and its refresh has had time to land. */
async function dialogClosed(driver) {
  await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
}

const episodeRow = (driver, playlistId, season, n) =>
  sql(driver, 'SELECT "current_time" AS t FROM episode_progress WHERE playlist_id = ? AND series_id = ? AND season = ? AND episode_num = ?', [
    playlistId,
    SERIES,
    season,
    n,
  ]);

/** Plays in the open dialog until the player has saved at least `seconds`. */
async function playUntilSaved(driver, read, seconds) {
  await waitLong(driver, VIDEO, (v) => v && !v.paused && v.t > 0.5, 'the dialog playing');
  const deadline = Date.now() + 60_000;
  for (;;) {
    const rows = await read();
    if (rows[0]?.t >= seconds) return rows[0].t;
    assert.ok(Date.now() < deadline, `a position of ${seconds} s saved`);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
}

describe('Title details', () => {
  let server;
  let list;
  let media;
  let profile;
  let app;
  let playlistId;

  before(async () => {
    media = makeMedia();
    for (const [kind, ids] of [
      ['movie', [FILM]],
      ['series', Object.values(EPISODES).flat().map((e) => e.id)],
    ]) {
      const dir = path.join(media, kind, USER, PASSWORD);
      mkdirSync(dir, { recursive: true });
      for (const id of ids) copyFileSync(path.join(media, 'clip30.mp4'), path.join(dir, `${id}.mp4`));
    }
    server = await startXtreamServer([{ username: USER, password: PASSWORD, exp_date: null, lists: { 1: LISTS }, vodInfo, seriesInfo }], { mediaRoot: media });
    list = await startServerList([{ name: 'Loopback TV', url: server.url, active: true }]);
    profile = makeProfile();
    app = await launch(profile);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
      () => list?.close(),
      () => media && removeDir(media),
    ),
  );

  async function restart() {
    await app.close();
    app = await launch(profile);
    await waitForApp(app.driver);
  }

  test('a film: play past a save, close, Continue with its time; after a restart it resumes there', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      const { driver } = app;
      await pointServerListAt(driver, list.url);
      await submitXtreamLogin(driver, USER, PASSWORD);
      playlistId = await libraryAddressId(driver);
      await waitLong(driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the import done');

      await openTile(driver, 'vod', 'Films', 'First Film');
      assert.deepEqual(await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'First Film', 'the film page'), ['First Film']);
      assert.deepEqual(await driver.executeScript(TEXT('.film-details .chip')), ['Drama', 'Crime']);
      await click(driver, '.film-details .play');
      const film = () => sql(app.driver, 'SELECT "current_time" AS t FROM movie_progress WHERE playlist_id = ? AND movie_id = ?', [playlistId, FILM]);
      await playUntilSaved(driver, film, 5);
      const video = await driver.executeScript(VIDEO);
      assert.match(video.src, new RegExp(`/movie/${USER}/${PASSWORD}/${FILM}\\.mp4$`));
      await screenshot('title-details-player-dialog');
      // A focused button's layer must tint it, not cover its label.
      const layer = await driver.executeScript(`const b = document.querySelector('.player-dialog-close');
        b.focus();
        return { opacity: Number(getComputedStyle(b.querySelector('.mat-mdc-button-persistent-ripple'), '::before').opacity), label: b.textContent.trim() };`);
      assert.ok(layer.label.length > 0 && layer.opacity <= 0.2, JSON.stringify(layer));
      await click(driver, '.player-dialog-close');
      await dialogClosed(driver);
      await waitLong(driver, TEXT('.film-details .continue'), (x) => x[0] === 'play_arrowContinuar', 'Continuar');
      const time = await waitLong(driver, TEXT('.film-details .progress .time'), (x) => /^\d+:\d\d \/ 0:30$/.test(x[0] ?? ''), 'the time text');
      assert.notEqual(time[0].split(' / ')[0], '0:00');
      await screenshot('title-details-film-page');

      await restart();
      const saved = (await film())[0].t;
      await reopenLibrary(app.driver);
      await openTile(app.driver, 'vod', 'Films', 'First Film');
      await waitLong(app.driver, TEXT('.film-details .continue'), (x) => x[0] === 'play_arrowContinuar', 'Continuar after the restart');
      // Every 50 ms, the dialog's position: the first one past 1 s tells where playback started.
      await app.driver.executeScript(`window.__times = []; setInterval(() => {
        const v = document.querySelector('mat-dialog-container video'); if (v && !v.paused) window.__times.push(v.currentTime); }, 50);`);
      await click(app.driver, '.film-details .continue');
      const times = await waitLong(app.driver, `return window.__times;`, (list) => list.some((x) => x >= 1), 'the film playing');
      const started = times.find((x) => x >= 1);
      assert.ok(started >= saved - 1 && started <= saved + 1, `started at ${started}, saved ${saved}`);
      await click(app.driver, '.player-dialog-close');
      await dialogClosed(app.driver);
    });
  });

  test('a series: seasons in order, Next across seasons, Continue the furthest, a mark that lasts', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      let { driver } = app;
      await openTile(driver, 'series', 'Shows', 'The Show');
      assert.deepEqual(await waitLong(driver, TEXT('.season-key'), (k) => k.length === 3, 'the season cards'), ['1', '2', '10']);
      assert.deepEqual(await driver.executeScript(TEXT('.stat .value')), ['3', '6', '0', '0%']);
      await screenshot('title-details-series-seasons');

      await openSeason(driver, '1');
      assert.deepEqual(await driver.executeScript(TEXT('.episode .number')), ['1', '2', '3']);
      await click(driver, `${row(3)} .play`);
      await waitLong(driver, TEXT('.player-dialog-title'), (x) => x[0] === episodeTitle(1, 3), 'S1E3 in the dialog');
      await click(driver, '.next-episode');
      await waitLong(driver, TEXT('.player-dialog-title'), (x) => x[0] === episodeTitle(2, 1), 'S2E1 after Next');
      await waitLong(driver, VIDEO, (v) => v?.src.endsWith('/3021.mp4'), 'S2E1 playing');
      const s2e1 = await playUntilSaved(driver, () => episodeRow(driver, playlistId, '2', 1), 14);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await dialogClosed(driver);
      // Escape brings the refresh too: the open season stays, Continue appears.
      await waitLong(driver, TEXT('.serial-details .continue'), (x) => x.length === 1, 'Continuar after Escape');

      await click(driver, `${row(2)} .play`);
      await waitLong(driver, TEXT('.player-dialog-title'), (x) => x[0] === episodeTitle(1, 2), 'S1E2 in the dialog');
      const s1e2 = await playUntilSaved(driver, () => episodeRow(driver, playlistId, '1', 2), 7);
      assert.ok(s1e2 < s2e1, `S1E2 ${s1e2} stays behind S2E1 ${s2e1}`);
      await click(driver, '.player-dialog-close');
      await dialogClosed(driver);
      await waitLong(driver, TEXT(`${row(2)} .time`), (x) => /^0:\d\d \/ 0:30$/.test(x[0] ?? ''), 'the S1E2 time on its row');

      await click(driver, '.serial-details .continue');
      await waitLong(driver, TEXT('.player-dialog-title'), (x) => x[0] === episodeTitle(2, 1), 'Continue opens S2E1');
      await screenshot('title-details-series-dialog');
      await click(driver, '.player-dialog-close');
      await dialogClosed(driver);

      await openSeason(driver, '2');
      await waitLong(driver, `return !!document.querySelector(${JSON.stringify(`${row(1)} .thumb-bar`)});`, Boolean, 'the S2E1 bar');
      await click(driver, `${row(1)} .watched-toggle`);
      await waitLong(driver, TEXT(`${row(1)} .watched-mark`), (x) => x[0] === 'check_circle Assistido' || x[0] === 'check_circleAssistido', 'Assistido');
      // The mark shows at once; the bar goes once the kept position is cleared.
      await waitLong(driver, `return !document.querySelector(${JSON.stringify(`${row(1)} .thumb-bar`)});`, Boolean, 'the S2E1 bar gone with the mark');
      await screenshot('title-details-series-episodes');
      await click(driver, 'app-season-container .back');
      assert.equal((await waitLong(driver, TEXT('.stat .value'), (v) => v[2] === '1', 'the strip counts the mark'))[3], '17%');
      await click(driver, '.serial-details .continue');
      await waitLong(driver, TEXT('.player-dialog-title'), (x) => x[0] === episodeTitle(1, 2), 'Continue now opens S1E2');
      await click(driver, '.player-dialog-close');
      await dialogClosed(driver);

      await restart();
      driver = app.driver;
      await reopenLibrary(driver);
      await openTile(driver, 'series', 'Shows', 'The Show');
      await openSeason(driver, '2');
      await waitLong(driver, TEXT(`${row(1)} .watched-mark`), (x) => x.length === 1, 'the mark after a restart');
    });
  });

  test('a long season: the first rows show at once, scrolling reaches the last episode with its mark and position', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      const { driver } = app;
      const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
      for (const [query, values] of [
        ["INSERT INTO watched_episodes (playlist_id, series_id, season, episode_num) VALUES (?, ?, '1', ?)", [playlistId, LONG_SERIES, LONG_EPISODES]],
        ['INSERT INTO episode_progress (playlist_id, series_id, season, episode_num, "current_time", duration) VALUES (?, ?, \'1\', ?, 15, 30)', [playlistId, LONG_SERIES, LONG_EPISODES - 1]],
      ]) {
        const done = await invoke(driver, 'plugin:sql|execute', { db: loaded.value, query, values });
        assert.ok(done.ok, done.error);
      }
      await openTile(driver, 'series', 'Shows', 'The Long Show');
      await click(driver, '.season-card');
      await waitLong(driver, TEXT('.season-title'), (x) => x[0] === `Temporada 1 — ${LONG_EPISODES} ep`, 'the long season open');
      const first = await waitLong(driver, `return document.querySelectorAll('.episode').length;`, (n) => n > 0, 'the first rows');
      assert.ok(first < LONG_EPISODES, `${first} rows drawn at first`);
      // Each look scrolls the last drawn row into view; the next rows follow it until the last one is there.
      await waitLong(
        driver,
        `const rows = document.querySelectorAll('.episode'); rows[rows.length - 1]?.scrollIntoView({ block: 'end' }); return rows.length;`,
        (n) => n === LONG_EPISODES,
        'every row drawn by scrolling',
      );
      assert.deepEqual(
        await driver.executeScript(`return [...document.querySelectorAll('.episode .number')].map((e) => Number(e.textContent));`),
        Array.from({ length: LONG_EPISODES }, (_, i) => i + 1),
      );
      await waitLong(driver, TEXT(`${row(LONG_EPISODES)} .watched-mark`), (x) => x.length === 1, 'the last row marked');
      // The marks and the kept positions come from two separate reads.
      await settles(() => driver.executeScript(TEXT(`${row(LONG_EPISODES - 1)} .time`)), ['0:15 / 0:30'], 'the kept position of the row before the last');
      assert.equal(await driver.executeScript(`return document.querySelectorAll('.episode.watched').length;`), 1);
      await screenshot('title-details-long-season-end');
      // In this small window the row's text keeps a readable width and no button lies over it.
      const rows = await driver.executeScript(`return [...document.querySelectorAll('.episode')].slice(-3).map((e) => {
        const r = (s) => e.querySelector(s).getBoundingClientRect();
        const about = r('.about'), actions = r('.row-actions');
        const apart = actions.top >= about.bottom - 1 || actions.left >= about.right - 1;
        return { width: Math.round(about.width), apart };
      });`);
      for (const shown of rows) assert.ok(shown.width >= 150 && shown.apart, `an episode row cramped: ${JSON.stringify(rows)}`);
    });
  });


  test('in a small and a large window the bands keep a readable text column and the season list does not scroll sideways', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      const { driver } = app;
      for (const [width, height] of [
        [800, 600],
        [1280, 960],
      ]) {
        await windowAt(driver, width, height);
        const size = `${width}x${height}`;
        const readable = (band) => band.column >= 280 && band.titleLines === 1 && band.factLines === 1 && band.buttons.length > 0 && band.buttons.every((b) => b.inside);

        await openTile(driver, 'vod', 'Films', 'First Film');
        await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'First Film', 'the film page');
        const film = await driver.executeScript(BAND);
        await paintedShot(driver, `title-details-film-band-${size}`);
        assert.ok(readable(film), `the film band at ${size}: ${JSON.stringify(film)}`);

        await openTile(driver, 'series', 'Shows', 'The Show');
        await waitLong(driver, TEXT('.season-key'), (k) => k.length === 3, 'the season cards');
        const series = await driver.executeScript(BAND);
        assert.ok(readable(series), `the series band at ${size}: ${JSON.stringify(series)}`);
        await driver.executeScript(`document.querySelector('app-season-container').scrollIntoView();`);
        await paintedShot(driver, `title-details-seasons-${size}`);
        assert.deepEqual(await driver.executeScript(SIDEWAYS), { sideways: 0, past: [] }, `the season cards at ${size}`);
        await openSeason(driver, '1');
        await paintedShot(driver, `title-details-episodes-${size}`);
        assert.deepEqual(await driver.executeScript(SIDEWAYS), { sideways: 0, past: [] }, `the episodes at ${size}`);
      }
      await windowAt(driver, 800, 600);
    });
  });

  test('a title whose details cannot be read shows the error view and nothing to press; opened again once readable, its page; an unrated film shows no rating', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      const { driver } = app;
      const seen = () => sql(driver, 'SELECT COUNT(*) AS n FROM recently_viewed');
      const viewsBefore = (await seen())[0].n;
      /** The page once its details request has been answered with a failure: the error view's heading, and what can be pressed. */
      const failedPage = async (what) => {
        const heading = await waitLong(driver, TEXT('app-playlist-error-view.details-error h3'), (x) => x.length === 1, `the error view of the ${what}`);
        return {
          heading: heading[0],
          text: await driver.executeScript(TEXT('app-playlist-error-view.details-error .text')).then((x) => x[0]),
          page: await driver.executeScript(`return !!document.querySelector('.film-details, .serial-details');`),
          buttons: await driver.executeScript(TEXT('app-title-band button, app-season-container button')),
        };
      };
      const FAILED = { heading: 'Algo deu errado', text: 'Algo deu errado Erro desconhecido, por favor tente novamente mais tarde', page: false, buttons: [] };

      // The server fails the film's details, then answers null: each opening shows the error view, with nothing to play.
      for (const kind of [500, 'null']) {
        server.fault(USER, 'get_vod_info', kind);
        await openTile(driver, 'vod', 'Films', 'Unrated Film');
        assert.deepEqual(await failedPage('film'), FAILED, `the film page when its details answer ${kind}`);
      }
      for (const [width, height] of [
        [800, 600],
        [1280, 960],
      ]) {
        await windowAt(driver, width, height);
        await paintedShot(driver, `title-details-film-unreadable-${width}x${height}`);
      }
      await windowAt(driver, 800, 600);

      // Its series page the same, for an HTML error page and for null.
      for (const kind of ['html', 'null']) {
        server.fault(USER, 'get_series_info', kind);
        await openTile(driver, 'series', 'Shows', 'The Show');
        assert.deepEqual(await failedPage('series'), FAILED, `the series page when its details answer ${kind}`);
      }
      await paintedShot(driver, 'title-details-series-unreadable-800x600');
      assert.equal((await seen())[0].n, viewsBefore);

      // Readable again: opened again, each title draws its page; the unrated film shows no rating, as its card does not.
      server.fault(USER, 'get_vod_info', null);
      server.fault(USER, 'get_series_info', null);
      await openTile(driver, 'series', 'Shows', 'The Show');
      await waitLong(driver, TEXT('.season-key'), (k) => k.length === 3, 'the series page once readable');
      await openTile(driver, 'vod', 'Films', 'Unrated Film');
      await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'Unrated Film', 'the unrated film page');
      assert.equal(await driver.executeScript(`return document.querySelectorAll('app-playlist-error-view').length;`), 0);
      assert.deepEqual(await driver.executeScript(TEXT('.film-details .facts')), ['2018·00:00:30']);
      assert.equal(await driver.executeScript(`return document.querySelectorAll('.film-details .rating').length;`), 0);
      await screenshot('title-details-film-unrated');
    });
  });

  test('a download that breaks off leaves "Baixar" ready on the film page and the episode row, stands apart on the downloads page, and a second try saves the one file', async (t) => {
    await captureOnFailure('title-details', t, async () => {
      const { driver } = app;
      const folder = path.join(profile, 'home', 'Downloads');
      const filesOf = (title) => (existsSync(folder) ? readdirSync(folder).filter((name) => name.startsWith(title)).sort() : []);
      const rowsOf = (title) => sql(driver, 'SELECT status, error_message AS reason FROM downloads WHERE content_title = ? ORDER BY id', [title]);
      /** Waits until the rows of `title` read `statuses`, then returns them. */
      const rowsSettle = async (title, statuses) => {
        await waitUntil(async () => JSON.stringify((await rowsOf(title)).map((r) => r.status)) === JSON.stringify(statuses), `the rows of "${title}" ${statuses}`, 60_000);
        return rowsOf(title);
      };
      const ready = (selector) =>
        waitLong(driver, `const b = document.querySelector(${JSON.stringify(selector)}); return b && !b.disabled ? b.textContent.trim() : null;`, Boolean, `${selector} ready`);
      const filmAddress = `/movie/${USER}/${PASSWORD}/${FILM}.mp4`;
      const episodeAddress = `/series/${USER}/${PASSWORD}/3011.mp4`;

      // The film: its address breaks off mid-body.
      server.failStream(filmAddress, 'reset');
      await openTile(driver, 'vod', 'Films', 'First Film');
      await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'First Film', 'the film page');
      await click(driver, '.film-details .download');
      const [failed] = await rowsSettle('First Film', ['failed']);
      assert.ok(failed.reason, 'the row keeps the reason');
      assert.equal(await ready('.film-details .download'), 'downloadBaixar');
      assert.equal(await driver.executeScript(`return document.querySelectorAll('.film-details .downloading').length;`), 0);
      assert.deepEqual(filesOf('First Film'), [], 'no partial file left');
      for (const [width, height] of [
        [800, 600],
        [1280, 960],
      ]) {
        await windowAt(driver, width, height);
        await paintedShot(driver, `title-details-film-download-failed-${width}x${height}`);
      }

      // The downloads page lists it apart, under its failed heading, not as running.
      await click(driver, 'app-navigation .downloads-link');
      const page = await waitLong(
        driver,
        `const cards = (s) => [...document.querySelectorAll(s)].map((c) => c.querySelector('.card-title').textContent.trim() + ' | ' + (c.querySelector('.status-badge')?.textContent.trim() ?? ''));
         return document.querySelector('app-downloads .saved-card') ? { active: cards('.active-card'), saved: cards('.saved-card'), headings: [...document.querySelectorAll('app-downloads .section-title')].map((h) => h.textContent.trim()) } : null;`,
        Boolean,
        'the downloads page with its stored list',
      );
      assert.deepEqual(page, { active: [], saved: ['First Film | errorFalhou'], headings: ['errorFalharam (1)'] });
      await paintedShot(driver, 'title-details-downloads-failed-1280x960');
      await windowAt(driver, 800, 600);
      await paintedShot(driver, 'title-details-downloads-failed-800x600');

      // Readable again: a second try is a new download that replaces the failed row and saves one file.
      server.failStream(filmAddress, null);
      await reopenLibrary(driver);
      await openTile(driver, 'vod', 'Films', 'First Film');
      await click(driver, '.film-details .download');
      await rowsSettle('First Film', ['completed']);
      await waitLong(driver, TEXT('.film-details .offline'), (x) => x[0] === 'offline_pinVer offline', 'Ver offline');
      assert.deepEqual(filesOf('First Film'), ['First Film.mp4']);
      assert.equal(statSync(path.join(folder, 'First Film.mp4')).size, statSync(path.join(media, 'clip30.mp4')).size);

      // An episode row the same.
      server.failStream(episodeAddress, 'reset');
      await openTile(driver, 'series', 'Shows', 'The Show');
      await openSeason(driver, '1');
      await click(driver, `${row(1)} .download`);
      await rowsSettle(episodeTitle(1, 1), ['failed']);
      assert.equal(await ready(`${row(1)} .download`), 'download');
      assert.equal(await driver.executeScript(`return document.querySelectorAll(${JSON.stringify(`${row(1)} .downloading`)}).length;`), 0);
      assert.deepEqual(filesOf(episodeTitle(1, 1)), []);
      await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });`, row(1));
      await paintedShot(driver, 'title-details-episode-download-failed-800x600');
      server.failStream(episodeAddress, null);
      await click(driver, `${row(1)} .download`);
      await rowsSettle(episodeTitle(1, 1), ['completed']);
      assert.deepEqual(filesOf(episodeTitle(1, 1)), [`${episodeTitle(1, 1)}.mp4`]);
    });
  });
});
