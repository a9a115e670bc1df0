// Both themes in the real window: home, an account's film grid, its live screen with a channel
// playing, the M3U live-TV page, search, the history, the downloads page and the settings page are
// read for texts too faint on what lies behind them, for progress tracks lost on their rows and for
// a page that keeps the other theme's surface, and pictured.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, paintedShot as shot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { goTo, openCard, putPlaylistRecords, sql, waitLong } from '../lib/library.mjs';
import { withKeyValueStore } from '../lib/page-storage.mjs';
import { b64, makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const ACCOUNT = { id: '3f6b2c1e-9d4a-4e7b-8c5f-1a2b3c4d5e6f', title: 'Sala', username: 'sala', password: 'pw' };
const M3U_ID = '8a1d4e2f-5b6c-4d7e-9f0a-b1c2d3e4f5a6';
const FAR_FUTURE = String(Math.floor(Date.now() / 1000) + 365 * 86_400);
// The first film and series of the generated lists, with every fact their top band shows and no backdrop.
const FILM = { id: 50_000, category: 200, name: 'Film 1' };
const SERIES = { id: 70_000, category: 300, name: 'Series 1' };
const vodInfo = () => ({
  info: { name: FILM.name, rating_imdb: '7.4', releasedate: '2020-02-02', duration: '01:42:10', country: 'Brasil', genre: 'Drama, Crime', plot: 'One long night.', director: 'Someone', actors: 'Ana, Bruno' },
  movie_data: { stream_id: FILM.id, name: FILM.name, container_extension: 'mp4' },
});
const seriesInfo = () => ({
  info: { name: SERIES.name, cover: '', plot: 'A series.', genre: 'Comedy', releaseDate: '2021-01-01', rating: '7', episode_run_time: '42', director: 'Someone', cast: 'Ana, Bruno' },
  seasons: [],
  episodes: { 1: [{ id: '71001', episode_num: 1, season: 1, title: 'Episode 1', container_extension: 'mp4', info: { duration: '00:42:00' } }] },
});
/** Every channel's guide: a programme begun a moment ago (its bar barely filled), then the next. */
function shortEpg(streamId, limit) {
  const start = Math.floor(Date.now() / 1000) - 5;
  return Array.from({ length: limit }, (_, i) => {
    const from = start + i * 7200;
    return {
      title: b64(`Programa ${streamId}.${i}`),
      description: b64(`Sobre o programa ${i}`),
      start: new Date(from * 1000).toISOString().replace('.000', ''),
      end: new Date((from + 7200) * 1000).toISOString().replace('.000', ''),
      start_timestamp: String(from),
      stop_timestamp: String(from + 7200),
    };
  });
}
/** The buttons of the title pages' top bands. */
const BAND_BUTTONS = 'app-title-band button';

function m3uRecord() {
  const items = ['Notícias', 'Esportes', 'Filmes'].map((name, index) => ({
    id: randomUUID(),
    name,
    tvg: { id: '', name: '', logo: '', url: '', rec: '' },
    group: { title: index ? 'Grupo B' : 'Grupo A' },
    http: { referrer: '', 'user-agent': '' },
    url: `http://127.0.0.1:9/${index}.m3u8`,
    raw: `#EXTINF:-1,${name}\r\nhttp://127.0.0.1:9/${index}.m3u8`,
    line: index * 2 + 2,
    catchup: { type: '', days: '', source: '' },
    timeshift: '',
    radio: 'false',
  }));
  const now = new Date().toISOString();
  return { _id: M3U_ID, title: 'Lista M3U', count: items.length, playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items }, importDate: now, lastUsage: now, favorites: [], autoRefresh: false };
}

/**
 * Runs in the page: every shown text inside `arguments[0]` (a selector) whose contrast with the
 * colours behind it is under `arguments[1]`, as "text (ratio)". Colours are composed from the
 * element's colour, the opacity of its ancestors and the background colours and gradients below it
 * (a gradient counts as the mean of its stops); texts over a picture are left out, since no colour
 * tells. The screens' texts are read at 2.5:1: the faintest they draw on purpose (the home page's
 * section label, white at 30 %, and the white rating on green) stand near 2.6:1. Button texts on a
 * title's top band, the category list's count chips, the favourites cards' date lines, the downloads
 * page's status badges, the playing channel's name and the short guide's current programme are read
 * at 4.5:1.
 */
const COLOURS = `
  const parse = (c) => { const m = c.match(/[\\d.]+/g); if (!m) return [0, 0, 0, 0]; const [r, g, b, a = 1] = m.map(Number); return [r, g, b, a]; };
  const over = (top, bottom) => { const a = top[3]; return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1); };
  const luminance = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
  const backdrop = (el) => {
    const layers = [];
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (/url\\(/.test(style.backgroundImage) || node.tagName === 'IMG' || node.tagName === 'VIDEO') return null;
      const stops = (style.backgroundImage.match(/rgba?\\([^)]*\\)/g) ?? []).map(parse);
      const gradient = stops.length ? [0, 1, 2, 3].map((i) => stops.reduce((sum, stop) => sum + stop[i], 0) / stops.length) : null;
      if (gradient) layers.push(gradient);
      if (gradient?.[3] >= 1) break;
      const colour = parse(style.backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const contrast = (a, b) => { const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (light + 0.05) / (dark + 0.05); };
`;
const FAINT_TEXTS = `${COLOURS}
  const [scope, threshold] = arguments;
  const faint = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    const el = text.parentElement;
    const words = text.textContent.trim();
    if (!words || !el || !el.closest(scope) || el.closest('[aria-hidden=true], mat-icon, .mat-icon, [disabled], .mdc-text-field--disabled')) continue;
    const box = el.getBoundingClientRect();
    if (box.width < 2 || box.height < 2 || box.bottom < 0 || box.top > innerHeight || !el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const below = backdrop(el);
    if (!below) continue;
    let opacity = 1;
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
    const colour = parse(getComputedStyle(el).color);
    const shown = over([colour[0], colour[1], colour[2], colour[3] * opacity], below);
    const ratio = contrast(shown, below);
    if (ratio < threshold) faint.push(words.slice(0, 40) + ' (' + ratio.toFixed(2) + ')');
  }
  return faint;
`;

/**
 * Runs in the page: every shown progress track inside `arguments[0]` whose colour, laid on what is
 * behind it, stands under 3:1 against that, as "selector (ratio)"; and the number of tracks read.
 */
const FAINT_TRACKS = `${COLOURS}
  const faint = [];
  const tracks = [...document.querySelectorAll(arguments[0])].filter((el) => el.getBoundingClientRect().width > 2);
  for (const track of tracks) {
    const below = backdrop(track.parentElement);
    const ratio = contrast(over(parse(getComputedStyle(track).backgroundColor), below), below);
    if (ratio < 3) faint.push(track.className + ' (' + ratio.toFixed(2) + ')');
  }
  return { faint, read: tracks.length };
`;

/**
 * Runs in the page: the luminance of the page's own surface at the bottom corners and middle of
 * the window (points over a picture, a video or a player's stage, black in both themes, left
 * out), so a page that keeps the other theme's colours shows.
 */
const SURFACE = `${COLOURS}
  const points = [[8, innerHeight - 8], [innerWidth / 2, innerHeight - 8], [innerWidth - 8, innerHeight - 8]];
  return points.map(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    const below = el && !el.closest('.player-area, mat-drawer-content.main') && backdrop(el);
    return below ? Number(luminance(below).toFixed(3)) : null;
  });
`;
/** The screens pictured again at 1280×960. */
const LARGE = ['home', 'live', 'search', 'recent', 'downloads'];
/** Tracks of the channel rows' and the short guide's programme progress. */
const TRACKS = 'app-portal-channels-list .program-progress:not(.placeholder) .bar, app-epg-view .item.current .progress';

const clickText = (driver, selector, text) =>
  waitLong(
    driver,
    `const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim().startsWith(${JSON.stringify(text)}));
     if (el) el.click(); return !!el;`,
    Boolean,
    `a click on ${selector} "${text}"`,
  );

/** The screens of the round, each opened as a user gets there and ready when `ready` holds. */
const SCREENS = [
  {
    name: 'home',
    open: (driver) => goTo(driver, '/'),
    ready: `return document.querySelectorAll('app-playlist-item .card-title').length === 2 && !!document.querySelector('app-playlist-item .fact-expiry');`,
  },
  {
    name: 'library',
    open: async (driver) => {
      await goTo(driver, `/xtreams/${ACCOUNT.id}/vod`);
      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films 1');
    },
    ready: `return document.querySelectorAll('app-grid-list .card').length > 0 && !!document.querySelector('app-category-view .count-badge');`,
    // The category list's count chips, small text, are read at 4.5:1.
    strict: 'app-category-view .count-badge',
  },
  {
    // A channel playing: its row's name and the short guide's current programme in the accent
    // colour, and the progress bars of a programme just begun.
    name: 'live',
    open: async (driver) => {
      await goTo(driver, `/xtreams/${ACCOUNT.id}/live`);
      await clickText(driver, 'app-live-stream-layout .category-entry', 'Live 1');
      await waitLong(driver, `const row = document.querySelector('app-portal-channels-list .channel-row'); if (row) row.click(); return !!row;`, Boolean, 'a channel row to play');
    },
    ready: `return !!document.querySelector('app-portal-channels-list .channel-row.active .program-progress:not(.placeholder) .bar') && !!document.querySelector('app-epg-view .item.current .progress');`,
    strict: 'app-portal-channels-list .channel-row.active .channel-name, app-epg-view .item.current .title',
    tracks: 2,
  },
  {
    name: 'film',
    open: (driver) => goTo(driver, `/xtreams/${ACCOUNT.id}/vod/${FILM.category}/${FILM.id}`),
    ready: `return document.querySelector('.film-details .title')?.textContent === ${JSON.stringify(FILM.name)} && !!document.querySelector('app-title-band .favorite');`,
    band: true,
  },
  {
    // The favourite button's other state: an outlined and a filled button.
    name: 'film-favourite',
    open: (driver) =>
      driver.executeScript(`const button = document.querySelector('app-title-band .favorite');
        window.__wasFavorite = button.classList.contains('remove');
        button.click();`),
    ready: `return !!document.querySelector('app-title-band .favorite.' + (window.__wasFavorite ? 'add' : 'remove'));`,
    band: true,
  },
  {
    // The film stays a favourite in both themes, so the favourites page has a card to read.
    name: 'film-kept-favourite',
    open: (driver) =>
      driver.executeScript(`const button = document.querySelector('app-title-band .favorite');
        if (button.classList.contains('add')) button.click();`),
    ready: `return !!document.querySelector('app-title-band .favorite.remove');`,
  },
  {
    name: 'series',
    open: (driver) => goTo(driver, `/xtreams/${ACCOUNT.id}/series/${SERIES.category}/${SERIES.id}`),
    ready: `return document.querySelector('.serial-details .title')?.textContent === ${JSON.stringify(SERIES.name)} && !!document.querySelector('.season-card');`,
    band: true,
  },
  {
    name: 'm3u-live',
    open: (driver) => goTo(driver, `/playlists/${M3U_ID}`),
    ready: `return document.querySelectorAll('app-channel-list-item').length === 3;`,
  },
  {
    // With results, so its cards are read too.
    name: 'search',
    open: async (driver) => {
      await goTo(driver, `/xtreams/${ACCOUNT.id}/search`);
      await waitLong(driver, `return !!document.querySelector('app-search-results app-search-form input');`, Boolean, 'the search field');
      await (await driver.findElement({ css: 'app-search-results app-search-form input' })).sendKeys('Film');
    },
    ready: `return document.querySelectorAll('app-search-results app-library-card').length > 0;`,
  },
  {
    // "Visto Recentemente" with three titles of the account in it.
    name: 'recent',
    open: async (driver) => {
      await sql(
        driver,
        `INSERT INTO recently_viewed (content_id, playlist_id)
         SELECT content.id, categories.playlist_id FROM content JOIN categories ON content.category_id = categories.id
         WHERE categories.playlist_id = ? AND NOT EXISTS (SELECT 1 FROM recently_viewed) LIMIT 3`,
        [ACCOUNT.id],
      );
      await goTo(driver, `/xtreams/${ACCOUNT.id}/recent`);
    },
    ready: `return document.querySelectorAll('app-recently-viewed app-library-card').length > 0;`,
  },
  {
    name: 'favorites',
    open: (driver) => goTo(driver, `/xtreams/${ACCOUNT.id}/favorites`),
    ready: `return !!document.querySelector('app-favorites-layout .card .added');`,
    // The cards' date line, small text, is read at 4.5:1.
    strict: 'app-favorites-layout .added',
  },
  {
    name: 'downloads',
    open: (driver) => goTo(driver, '/downloads'),
    ready: `return document.querySelectorAll('app-downloads .saved-card .status-badge mat-icon').length === 2;`,
    // The status badges, small text on a grey chip, are read at 4.5:1.
    strict: 'app-downloads .status-badge',
  },
  {
    name: 'settings',
    open: (driver) => goTo(driver, '/settings'),
    ready: `return !!document.querySelector('app-settings .save-button');`,
  },
];

describe('themes', () => {
  let server;
  let profile;

  before(async () => {
    const lists = makeLibrary({ live: 8, vod: 12, series: 4, categories: 2, unknownEvery: 0 });
    server = await startXtreamServer([{ username: ACCOUNT.username, password: ACCOUNT.password, exp_date: FAR_FUTURE, lists: { 1: lists }, vodInfo, seriesInfo, shortEpg }]);
    profile = makeProfile();
    const app = await launch(profile);
    try {
      await waitForApp(app.driver);
      const now = new Date().toISOString();
      await putPlaylistRecords(app.driver, [
        { _id: ACCOUNT.id, title: ACCOUNT.title, serverUrl: server.url, username: ACCOUNT.username, password: ACCOUNT.password, importDate: now },
        m3uRecord(),
      ]);
      // A finished and a failed download, for the downloads page's badges.
      await sql(
        app.driver,
        `INSERT INTO downloads (download_id, playlist_id, content_title, content_type, poster_url, file_path, status, progress, total_bytes, error_message)
         VALUES ('themes-done', ?, 'Film 1', 'movie', '', '/tmp/Film 1.mp4', 'completed', 100, 1048576, NULL),
                ('themes-failed', ?, 'Film 2', 'movie', '', NULL, 'failed', 0, NULL, 'Stream não encontrado (404) — o link pode ter expirado')`,
        [ACCOUNT.id, ACCOUNT.id],
      );
    } finally {
      await app.close();
    }
  });

  after(() =>
    closeAll(
      () => profile && removeDir(profile),
      () => server?.close(),
    ),
  );

  for (const theme of ['DARK_THEME', 'LIGHT_THEME']) {
    test(`${theme}: every screen's texts stand out from what is behind them`, async (t) => {
      // The stored theme applies at start.
      const first = await launch(profile);
      try {
        await waitForApp(first.driver);
        const written = await withKeyValueStore(first.driver, '(store, record) => store.put(record, "settings")', { language: 'pt', theme });
        assert.equal(written.error, undefined);
      } finally {
        await first.close();
      }
      const app = await launch(profile);
      try {
        await captureOnFailure('themes', t, async () => {
          const { driver } = app;
          await waitForApp(driver);
          await waitLong(driver, `return document.body.classList.contains('dark-theme');`, (dark) => dark === (theme === 'DARK_THEME'), 'the stored theme');
          // The window keeps the size of the round before (its state is stored): the round starts at 800×600.
          await driver.manage().window().setRect({ x: 0, y: 0, width: 800, height: 600 });
          await waitLong(driver, 'return [innerWidth, innerHeight];', ([w, h]) => Math.abs(w - 800) < 40 && Math.abs(h - 600) < 80, 'the window at 800×600');
          await openCard(driver, ACCOUNT.title);

          const faint = {};
          const surfaces = {};
          for (const screen of SCREENS) {
            await screen.open(driver);
            await waitLong(driver, screen.ready, Boolean, `the ${screen.name} screen`);
            await shot(driver, `themes-${theme === 'DARK_THEME' ? 'dark' : 'light'}-${screen.name}`);
            const found = await driver.executeScript(FAINT_TEXTS, 'body', 2.5);
            if (found.length) faint[screen.name] = found;
            const weak = screen.band ? await driver.executeScript(FAINT_TEXTS, BAND_BUTTONS, 4.5) : [];
            if (weak.length) faint[`${screen.name} band buttons`] = weak;
            const small = screen.strict ? await driver.executeScript(FAINT_TEXTS, screen.strict, 4.5) : [];
            if (small.length) faint[`${screen.name} ${screen.strict}`] = small;
            const tracks = await driver.executeScript(FAINT_TRACKS, TRACKS);
            if (tracks.faint.length) faint[`${screen.name} tracks`] = tracks.faint;
            if (screen.tracks) assert.ok(tracks.read >= screen.tracks, `${tracks.read} progress tracks read on the ${screen.name} screen`);
            // The page's own surface is the theme's: light (over 0.5) or dark (under 0.1).
            const shade = (await driver.executeScript(SURFACE)).filter((l) => l !== null);
            const wrong = shade.filter((l) => (theme === 'DARK_THEME' ? l >= 0.1 : l <= 0.5));
            if (!shade.length || wrong.length) surfaces[screen.name] = shade;
          }
          // The pages drawn on the theme's own surface, and the playing row, at the larger size too.
          await driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 960 });
          await waitLong(driver, 'return [innerWidth, innerHeight];', ([w, h]) => Math.abs(w - 1280) < 40 && Math.abs(h - 960) < 80, 'the window at 1280×960');
          for (const screen of SCREENS.filter((entry) => LARGE.includes(entry.name))) {
            await screen.open(driver);
            await waitLong(driver, screen.ready, Boolean, `the ${screen.name} screen at 1280×960`);
            await shot(driver, `themes-${theme === 'DARK_THEME' ? 'dark' : 'light'}-${screen.name}-1280x960`);
            const found = await driver.executeScript(FAINT_TEXTS, 'body', 2.5);
            if (found.length) faint[`${screen.name} at 1280×960`] = found;
          }
          assert.deepEqual(faint, {});
          assert.deepEqual(surfaces, {}, 'screens whose surface is not the theme\'s (luminance at the bottom corners and middle)');
        });
      } finally {
        await app.close();
      }
    });
  }
});
