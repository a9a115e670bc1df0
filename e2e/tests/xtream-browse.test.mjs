// Browsing an imported Xtream Codes account in the real window: the film screen with its categories
// and badges, the poster grid's pages and page size (kept over a restart), series, the account
// dialog, a live channel with its short guide and star, and a deep link into another account.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, makeProfile, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { configureHeadlessMpv, storeSettings } from '../lib/external-player.mjs';
import { makeHlsClip } from '../lib/media.mjs';
import { clickText, putPlaylistRecords } from '../lib/library.mjs';
import { waitFor } from '../lib/wait.mjs';
import { b64, makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const TZ = 'America/Sao_Paulo';
// The interface speaks Portuguese by default; dates follow the platform's locale.
const ENV = { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', TZ };
const EXP = Math.floor(Date.now() / 1000) + 200 * 86_400;
// Four categories of each kind: 60 films, 10 channels and 5 series in each.
const SIZES = { live: 40, vod: 240, series: 20, categories: 4, unknownEvery: 0 };
const ACCOUNTS = [
  { id: '0b6f4c1a-2d3e-4f50-8a61-7b8c9d0e1f21', title: 'Loopback TV', username: 'browse-a', password: 'pw/a' },
  { id: '1c7a5d2b-3e4f-4061-9b72-8c9d0e1f2a32', title: 'Other TV', username: 'browse-b', password: 'pw-b' },
];

// While a step sets it, the guide is of one-minute programmes, one of them ending at this moment (ms).
let minuteBoundary = null;
const MINUTE_S = 60;

/** Short guide of a channel: `limit` half-hour programmes, the first one on air now. */
function shortEpg(streamId, limit) {
  if (minuteBoundary !== null) return minuteEpg(limit);
  const start = Math.floor(Date.now() / 1000) - 600;
  return Array.from({ length: limit }, (_, i) => {
    const from = start + i * 1800;
    return {
      title: b64(`Show ${streamId}.${i}`),
      description: b64(`About show ${i}`),
      start: new Date(from * 1000).toISOString().replace('.000', ''),
      end: new Date((from + 1800) * 1000).toISOString().replace('.000', ''),
      start_timestamp: String(from),
      stop_timestamp: String(from + 1800),
    };
  });
}

/** `limit` one-minute programmes from the one on air now; "Minute 0" ends at `minuteBoundary`, "Minute 1" follows it. */
function minuteEpg(limit) {
  const boundary = Math.floor(minuteBoundary / 1000);
  const onAir = Math.floor((Date.now() / 1000 - boundary) / MINUTE_S) + 1;
  return Array.from({ length: limit }, (_, i) => {
    const k = onAir + i;
    const from = boundary + (k - 1) * MINUTE_S;
    return {
      title: b64(`Minute ${k}`),
      description: b64(`Programme ${k}`),
      start: new Date(from * 1000).toISOString().replace('.000', ''),
      end: new Date((from + MINUTE_S) * 1000).toISOString().replace('.000', ''),
      start_timestamp: String(from),
      stop_timestamp: String(from + MINUTE_S),
    };
  });
}

async function sql(driver, query, values = []) {
  const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
  assert.ok(loaded.ok, loaded.error);
  const result = await invoke(driver, 'plugin:sql|select', { db: loaded.value, query, values });
  assert.ok(result.ok, result.error);
  return result.value;
}

/** Moves through the router, as a link would (a WebDriver navigation does not reach deep addresses). */
const goTo = (driver, address) =>
  driver.executeScript(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: null }));`, address);

const click = (driver, selector) =>
  waitFor(driver, `const el = document.querySelector(${JSON.stringify(selector)}); if (el) el.click(); return !!el;`, Boolean, `a click on ${selector}`);

const categories = (driver, host) =>
  driver.executeScript(
    `return [...document.querySelectorAll('${host} app-category-view .category-entry')].map((e) => [e.querySelector('.category-name').textContent.trim(), e.querySelector('.count-badge')?.textContent.trim() ?? null]);`,
  );
const cardCount = `return document.querySelectorAll('app-grid-list .card').length;`;

async function storeRecords(driver) {
  const records = ACCOUNTS.map((a) => ({
    _id: a.id,
    title: a.title,
    serverUrl: SERVER_URL,
    username: a.username,
    password: a.password,
    importDate: new Date().toISOString(),
    lastUsage: new Date().toISOString(),
    favorites: [],
    autoRefresh: false,
  }));
  await putPlaylistRecords(driver, records);
}

let SERVER_URL;

describe('Xtream Codes library screens', () => {
  let server;
  let clip;
  let profile;
  let app;
  const [A, B] = ACCOUNTS;

  before(async () => {
    clip = makeHlsClip(30);
    server = await startXtreamServer(
      ACCOUNTS.map((a) => ({ username: a.username, password: a.password, exp_date: String(EXP), lists: { 1: makeLibrary(SIZES) }, shortEpg })),
      { liveClip: clip },
    );
    SERVER_URL = server.url;
    profile = makeProfile();
    // Records written into the browser database are read at the next start.
    const first = await launch(profile, ENV);
    await waitForApp(first.driver);
    await storeRecords(first.driver);
    await first.close();
    app = await launch(profile, ENV);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
      () => clip && removeDir(clip),
    ),
  );

  test('films: the bare address, categories with badges, 25 then 50 a page, page 2, back from a title', async (t) => {
    await captureOnFailure('xtream-browse', t, async () => {
      const { driver } = app;
      await goTo(driver, `/xtreams/${A.id}`);
      await waitFor(driver, `return location.pathname;`, (p) => p === `/xtreams/${A.id}/vod`, 'the film screen');
      await waitFor(driver, `return !document.querySelector('app-loading-overlay') && document.querySelectorAll('app-xtream-main-container .category-entry').length;`, (n) => n === 5, 'five categories after the import');
      assert.equal(await driver.executeScript(`return document.querySelector('app-xtream-main-container .content-title').textContent.trim();`), 'Selecionar categoria');
      const listed = await categories(driver, 'app-xtream-main-container');
      assert.deepEqual(listed, [['Últimos Adicionados', null], ['Films 1', '60'], ['Films 2', '60'], ['Films 3', '60'], ['Films 4', '60']]);

      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films 1');
      await waitFor(driver, cardCount, (n) => n === 25, '25 cards');
      assert.equal(await driver.executeScript(`return document.querySelector('.content-title').textContent.trim();`), 'Conteúdo de Films 1');
      const categoryPath = await driver.executeScript('return location.pathname;');
      await click(driver, 'mat-paginator .mat-mdc-paginator-page-size-select .mat-mdc-select-trigger');
      await clickText(driver, 'mat-option', '50');
      await waitFor(driver, cardCount, (n) => n === 50, '50 cards');
      assert.equal(await driver.executeScript(`return localStorage.getItem('xtream-page-size');`), '50');
      await pageShot(app.driver, 'xtream-browse-film-grid');
      await click(driver, 'mat-paginator .mat-mdc-paginator-navigation-next');
      await waitFor(driver, cardCount, (n) => n === 10, 'the ten films of page 2');

      const firstTitle = await driver.executeScript(`return document.querySelector('app-grid-list .card .title').textContent.trim();`);
      await click(driver, 'app-grid-list .card');
      await waitFor(driver, `return location.pathname;`, (p) => /\/vod\/\d+\/\d+$/.test(p), 'the details address');
      await click(driver, 'app-xtream-main-container .back-button');
      await waitFor(driver, `return location.pathname;`, (p) => p === categoryPath, 'back at the category');
      await waitFor(driver, cardCount, (n) => n === 50, 'page 1 with 50 films');
      const titleAfter = await driver.executeScript(`return document.querySelector('app-grid-list .card .title').textContent.trim();`);
      assert.notEqual(titleAfter, firstTitle);
      assert.equal(await driver.executeScript(`return document.querySelector('.mat-mdc-paginator-range-label').textContent.trim();`), '1 – 50 de 60');
    });
  });

  test('series recount the badges; the account dialog shows the counts, "Ativo" in green and the expiry', async (t) => {
    await captureOnFailure('xtream-browse', t, async () => {
      const { driver } = app;
      await click(driver, 'app-navigation [data-content-type="series"]');
      await waitFor(driver, `return location.pathname;`, (p) => p.endsWith('/series'), 'the series screen');
      await waitFor(driver, `return document.querySelector('app-xtream-main-container .category-entry .category-name')?.textContent.trim();`, (n) => n === 'Últimos Adicionados', 'the series categories');
      await waitFor(driver, `return document.querySelector('app-xtream-main-container .category-entry:nth-child(2) .category-name')?.textContent.trim();`, (n) => n === 'Series 1', 'the series names');
      assert.deepEqual((await categories(driver, 'app-xtream-main-container')).slice(1), [['Series 1', '5'], ['Series 2', '5'], ['Series 3', '5'], ['Series 4', '5']]);

      await click(driver, 'app-navigation .account-info-button');
      const line = (name) => `return document.querySelector('app-account-info .${name}-line')?.textContent.replace(/\\s+/g, ' ').trim() ?? null;`;
      await waitFor(driver, line('expires'), (text) => text && text !== 'Expira em:', 'the expiry date');
      const expiry = new Date(EXP * 1000).toLocaleDateString('pt-BR', { timeZone: TZ });
      assert.equal(await driver.executeScript(line('expires')), `Expira em: ${expiry}`);
      assert.equal(await driver.executeScript(line('status')), 'Status: Ativo');
      assert.equal(await driver.executeScript(`return getComputedStyle(document.querySelector('app-account-info .status-word')).color;`), 'rgb(76, 175, 80)');
      assert.deepEqual(
        await driver.executeScript(`return ['live', 'movies', 'series', 'playlist'].map((n) => document.querySelector('app-account-info .' + n + '-line').textContent.replace(/\\s+/g, ' ').trim());`),
        ['TV ao vivo: 40', 'Filmes: 240', 'Séries de TV: 20', 'Playlist: Loopback TV'],
      );
      await pageShot(app.driver, 'xtream-browse-account-dialog');
      const rect = await driver.manage().window().getRect();
      await driver.manage().window().setRect({ width: 700, height: rect.height });
      await waitFor(driver, `return getComputedStyle(document.querySelector('app-account-info .sections')).flexDirection;`, (d) => d === 'column', 'the narrow layout');
      await pageShot(app.driver, 'xtream-browse-account-dialog-narrow');
      await driver.manage().window().setRect({ width: rect.width, height: rect.height });
      await click(driver, 'app-account-info .close-button');
      await waitFor(driver, `return !document.querySelector('app-account-info');`, Boolean, 'the dialog closed');
    });
  });

  test('live: a channel plays with its short guide, guides only for rendered rows, a star kept on reopening', async (t) => {
    await captureOnFailure('xtream-browse', t, async () => {
      const { driver } = app;
      await click(driver, 'app-navigation [data-content-type="live"]');
      await waitFor(driver, `return document.querySelectorAll('app-live-stream-layout app-category-view .category-entry').length;`, (n) => n === 4, 'four live categories');
      assert.equal(await driver.executeScript(`return document.querySelector('app-live-stream-layout .select-category').textContent.trim();`), 'Selecionar categoria');
      const guidesBefore = server.requests(A.username, 'get_short_epg').length;
      await clickText(driver, 'app-live-stream-layout .category-entry', 'Live 1');
      const rows = await waitFor(
        driver,
        `return [...document.querySelectorAll('app-portal-channels-list .channel-row')].map((r) => [r.dataset.streamId, r.querySelector('.program-title')?.textContent.trim() ?? null]);`,
        (r) => r.length > 0 && r.every(([, title]) => title),
        'every rendered row with its programme',
      );
      const asked = server.requests(A.username, 'get_short_epg').slice(guidesBefore);
      assert.deepEqual(asked.map((r) => r.params), rows.map(() => ['action', 'username', 'password', 'stream_id', 'limit']).slice(0, asked.length));
      assert.equal(asked.length, rows.length);
      const [streamId, programme] = rows[0];
      assert.equal(programme, `Show ${streamId}.0`);

      await click(driver, 'app-portal-channels-list .channel-row');
      const times = [];
      for (let i = 0; i < 2; i++) {
        times.push(await waitFor(driver, `return document.querySelector('app-web-player-view video')?.currentTime ?? null;`, (time) => time > (times.at(-1) ?? 0) + 0.5, 'the picture moving', 30_000));
      }
      await waitFor(driver, `return [...document.querySelectorAll('app-live-stream-layout app-epg-view .title')].map((e) => e.textContent.trim());`, (titles) => titles.length === 10, 'ten guide entries');
      assert.equal(await driver.executeScript(`return document.querySelector('app-portal-channels-list .channel-row.active').dataset.streamId;`), streamId);
      assert.ok(server.log.some((r) => r.path === `/live/${A.username}/${encodeURIComponent(A.password)}/${streamId}.m3u8`), 'the stream address');

      await click(driver, 'app-portal-channels-list .channel-row .star-button');
      const star = `return document.querySelector('app-portal-channels-list .channel-row[data-stream-id="${streamId}"] .star-button mat-icon')?.textContent.trim() ?? null;`;
      await waitFor(driver, star, (icon) => icon === 'star', 'the filled star');
      await pageShot(app.driver, 'xtream-browse-live');
      await click(driver, 'app-live-stream-layout .back-button');
      await clickText(driver, 'app-live-stream-layout .category-entry', 'Live 1');
      await waitFor(driver, star, (icon) => icon === 'star', 'the star after reopening');
      const favourites = await sql(driver, 'SELECT content.xtream_id, content.type FROM favorites JOIN content ON favorites.content_id = content.id WHERE favorites.playlist_id = ?', [A.id]);
      assert.deepEqual(favourites, [{ xtream_id: Number(streamId), type: 'live' }]);
    });
  });

  test('live, left open across a programme end: the short guide and the rows move to the next programme and their bars follow', async (t) => {
    await captureOnFailure('xtream-browse-guide-clock', t, async () => {
      const { driver } = app;
      const rect = await driver.manage().window().getRect();
      try {
        await goTo(driver, `/xtreams/${A.id}/live`);
        // A category left open by the step before goes back to the list of categories.
        await waitFor(
          driver,
          `document.querySelector('app-live-stream-layout .back-button')?.click(); return document.querySelectorAll('app-live-stream-layout app-category-view .category-entry').length;`,
          (n) => n === 4,
          'four live categories',
          60_000,
        );
        // The programme on air ends 40 s from now: time to open the list and play a channel first.
        minuteBoundary = Date.now() + 40_000;
        await clickText(driver, 'app-live-stream-layout .category-entry', 'Live 2');
        const row = `const r = document.querySelector('app-portal-channels-list .channel-row'); return r && { program: r.querySelector('.program-title')?.textContent.trim() ?? null, bar: parseFloat(r.querySelector('.fill')?.style.width ?? 'NaN') };`;
        const before = await waitFor(driver, row, (r) => r?.program === 'Minute 0' && r.bar > 0, 'the first row with the programme on air and its bar');
        await click(driver, 'app-portal-channels-list .channel-row');
        const guide = `const c = document.querySelector('app-live-stream-layout app-epg-view .item.current'); return c && { title: c.querySelector('.title').textContent.trim(), bar: parseFloat(c.querySelector('.filled')?.style.width ?? 'NaN'), at: Date.now() };`;
        const first = await waitFor(driver, guide, (g) => g?.title === 'Minute 0', 'the short guide marking the programme on air');
        assert.ok(Date.now() < minuteBoundary, 'the page was drawn before the programme ended');
        await driver.manage().window().setRect({ width: 800, height: 600 });
        await pageShot(driver, 'xtream-browse-guide-before-800');
        await driver.manage().window().setRect({ width: 1280, height: 960 });
        await pageShot(driver, 'xtream-browse-guide-before-1280');

        // Nothing is touched: the page moves on by itself once the programme has ended.
        const next = await waitFor(driver, guide, (g) => g?.title === 'Minute 1', 'the short guide marking the next programme', 90_000);
        assert.ok(next.bar < first.bar, `the guide's bar started again (${first.bar} → ${next.bar})`);
        const after = await waitFor(driver, row, (r) => r?.program === 'Minute 1', 'the row with the next programme', 30_000);
        assert.ok(after.bar < before.bar, `the row's bar started again (${before.bar} → ${after.bar})`);
        assert.equal(await driver.executeScript(`return document.querySelectorAll('app-live-stream-layout app-epg-view .item.current').length;`), 1);
        await pageShot(driver, 'xtream-browse-guide-after-1280');
        await driver.manage().window().setRect({ width: 800, height: 600 });
        await pageShot(driver, 'xtream-browse-guide-after-800');
      } finally {
        minuteBoundary = null;
        await driver.manage().window().setRect({ width: rect.width, height: rect.height });
      }
    });
  });

  test('after a restart: 50 films a page, and a link from one account into a channel of another plays it', async (t) => {
    await captureOnFailure('xtream-browse', t, async () => {
      await app.close();
      app = await launch(profile, ENV);
      const { driver } = app;
      await waitForApp(driver);
      // Account B is imported on its first opening.
      await goTo(driver, `/xtreams/${B.id}`);
      await waitFor(driver, `return !document.querySelector('app-loading-overlay') && document.querySelectorAll('app-xtream-main-container .category-entry').length;`, (n) => n === 5, 'account B imported');
      const [target] = await sql(
        driver,
        "SELECT content.xtream_id, content.category_id FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = 'live' ORDER BY content.xtream_id DESC LIMIT 1",
        [B.id],
      );

      await goTo(driver, `/xtreams/${A.id}/vod`);
      await waitFor(driver, `return document.querySelector('app-loading-overlay') ? 0 : document.querySelectorAll('app-xtream-main-container .category-entry').length;`, (n) => n === 5, "A's categories");
      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films 2');
      await waitFor(driver, cardCount, (n) => n === 50, '50 films a page after the restart');

      // From A's library straight into B's channel, as the global search and history link.
      await goTo(driver, `/xtreams/${B.id}/live/${target.category_id}?streamId=${target.xtream_id}`);
      await waitFor(driver, `return document.querySelector('app-portal-channels-list .channel-row.active')?.dataset.streamId ?? null;`, (id) => id === String(target.xtream_id), 'the linked channel marked', 30_000);
      await waitFor(driver, `return document.querySelector('app-web-player-view video')?.currentTime ?? 0;`, (time) => time > 0.5, 'the linked channel playing', 30_000);
      assert.ok(server.log.some((r) => r.path === `/live/${B.username}/${B.password}/${target.xtream_id}.m3u8`), "B's stream address");
      assert.equal(await driver.executeScript(`return document.querySelector('app-navigation [data-content-type="live"]').classList.contains('active');`), true);
      await waitFor(
        driver,
        `return document.querySelector('app-live-stream-layout app-epg-view .title')?.textContent.trim() ?? null;`,
        (title) => title === `Show ${target.xtream_id}.0`,
        "the linked channel's guide",
      );
    });
  });

  test('with the player set to mpv a live channel starts in real mpv, and its guide fills the column', async (t) => {
    await captureOnFailure('xtream-browse', t, async () => {
      configureHeadlessMpv(profile);
      await storeSettings(app.driver, { player: 'mpv' });
      // The setting is read at start-up.
      await app.close();
      app = await launch(profile, ENV);
      const { driver } = app;
      await waitForApp(driver);
      const started = [];
      t.after(async () => {
        for (const id of started) await invoke(driver, 'close_mpv_process', { processId: id });
      });
      await goTo(driver, `/xtreams/${A.id}/live`);
      await clickText(driver, 'app-live-stream-layout .category-entry', 'Live 2');
      const streamId = await waitFor(driver, `return document.querySelector('app-portal-channels-list .channel-row')?.dataset.streamId ?? null;`, Boolean, 'the channel rows');
      const address = `/live/${A.username}/${encodeURIComponent(A.password)}/${streamId}.m3u8`;
      const before = server.log.filter((r) => r.path === address).length;
      await click(driver, 'app-portal-channels-list .channel-row');
      const running = await waitFor(driver, `return document.querySelectorAll('app-mpv-player-bar .mpv-row').length;`, (n) => n === 1, 'the mpv bar row', 30_000);
      assert.equal(running, 1);
      const processes = (await invoke(driver, 'get_active_mpv_processes')).value;
      started.push(...processes.map((p) => p.id));
      assert.equal(processes.length, 1);
      await waitFor(driver, `return null;`, () => server.log.filter((r) => r.path === address).length > before, 'mpv asking for the stream', 30_000);
      // No embedded player: the guide takes the column.
      assert.equal(await driver.executeScript(`return !!document.querySelector('app-live-stream-layout app-web-player-view');`), false);
      await waitFor(driver, `return [...document.querySelectorAll('app-live-stream-layout app-epg-view .title')].map((e) => e.textContent.trim());`, (titles) => titles.length === 10, 'ten guide entries');
      await pageShot(driver, 'xtream-browse-live-mpv');
    });
  });
});
