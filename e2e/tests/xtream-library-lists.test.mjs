// Search, favourites and history of the local library in the real window, over two accounts that
// share a title: "Zeta" and "alpha" (with Zeta's account dialog and a paged film category on the way).
// Times are stored in UTC and shown in the program's zone.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { invoke, launch, makeProfile, paintedShot as shot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { clickInCard, goHome, goTo, openCard, putPlaylistRecords, refreshCard, sql, waitLong } from '../lib/library.mjs';
import { makeMedia } from '../lib/media.mjs';
import { dialogOpened, settles, waitUntil } from '../lib/wait.mjs';
import { makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const ZONE = { TZ: 'America/Sao_Paulo' };
const FAR_FUTURE = String(Math.floor(Date.now() / 1000) + 365 * 86_400);
const ZETA = '0d7c1a52-3e0f-4b8e-9a61-5c2f7e9b1a01';
const ALPHA = '6b2e9f10-8c4d-4a7b-b3e5-1f0a2d6c9e02';
const PASSWORD = 'pw';
const LIST_ACTIONS = ['get_live_categories', 'get_vod_categories', 'get_series_categories', 'get_live_streams', 'get_vod_streams', 'get_series'];
// Two film categories of 30: a first page of 25 and a second of 5.
const SIZES = { live: 12, vod: 60, series: 6, categories: 2, unknownEvery: 0 };
// The films played into the history, one per account; the server has their files.
const PLAYED = { zeta: 50020, alpha: 50010 };

/**
 * A generated library whose titles carry the account's name, with "Shared Sky" (film 50010) in both;
 * `accented` names film 50012, to be found in lower case.
 */
function accountLists(name, { sharedChannel = false, dropFilm, accented } = {}) {
  const lists = makeLibrary(SIZES);
  lists.vod_streams = lists.vod_streams
    .map((film, n) => ({ ...film, name: n === 10 ? 'Shared Sky' : n === 12 && accented ? accented : `${name} Film ${n}` }))
    .filter((film) => Number(film.stream_id) !== dropFilm);
  lists.live_streams = lists.live_streams.map((channel, n) => ({ ...channel, name: sharedChannel && n === 0 ? 'Shared News' : `${name} Channel ${n}` }));
  return lists;
}

const record = (id, title, username, serverUrl) => ({
  _id: id,
  title,
  serverUrl,
  username,
  password: PASSWORD,
  importDate: new Date().toISOString(),
  lastUsage: new Date().toISOString(),
  favorites: [],
  autoRefresh: false,
});

const texts = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.trim());`, selector);

/** Clicks into the field and types, then waits until it holds the text. */
async function typeInto(driver, selector, text) {
  const field = JSON.stringify(selector);
  await waitLong(driver, `return !!document.querySelector(${field});`, Boolean, selector);
  await driver.findElement({ css: selector }).click();
  const before = await driver.executeScript(`return document.querySelector(${field}).value;`);
  await driver.findElement({ css: selector }).sendKeys(text);
  await waitLong(driver, `return document.querySelector(${field}).value;`, (value) => value === before + text, `"${before + text}" in ${selector}`);
}

const click = (driver, selector) =>
  waitLong(driver, `const el = document.querySelector(${JSON.stringify(selector)}); if (el) el.click(); return !!el;`, Boolean, `a click on ${selector}`);

async function clickText(driver, selector, text) {
  const script = `const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim().startsWith(${JSON.stringify(text)}));
    if (el) el.click(); return !!el;`;
  await waitLong(driver, script, Boolean, `a click on ${selector} "${text}"`);
}

const cardCount = `return document.querySelectorAll('app-grid-list .card').length;`;

const pressCtrl = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
/** Keys to whatever has the focus, as a user types. */
const typeKeys = (driver, keys) => driver.actions().sendKeys(keys).perform();

/** Opens Ctrl+F and types the term once the field has the focus. */
async function globalSearch(driver, term) {
  const field = 'mat-dialog-container app-search-results app-search-form input';
  await pressCtrl(driver, 'f');
  await waitLong(driver, `return !!document.activeElement?.matches(${JSON.stringify(field)});`, Boolean, 'the focus in the field');
  await typeKeys(driver, term);
}

/** A stored UTC time as the program shows it in the test's zone: "5 jan. 2025, 14:30". */
function localTime(utc) {
  const format = new Intl.DateTimeFormat('pt-BR', { timeZone: ZONE.TZ, day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  const part = Object.fromEntries(format.formatToParts(new Date(`${utc.replace(' ', 'T')}Z`)).map((p) => [p.type, p.value]));
  return `${part.day} ${part.month} ${part.year}, ${part.hour}:${part.minute}`;
}

/** The content row of a provider id in an account. */
async function contentRow(driver, playlistId, type, xtreamId) {
  const [row] = await sql(
    driver,
    'SELECT content.id, content.category_id FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? AND content.xtream_id = ?',
    [playlistId, type, xtreamId],
  );
  assert.ok(row, `${type} ${xtreamId} of ${playlistId}`);
  return row;
}

const historyOf = (driver, playlistId) =>
  sql(
    driver,
    'SELECT content.title, recently_viewed.viewed_at FROM recently_viewed JOIN content ON recently_viewed.content_id = content.id WHERE recently_viewed.playlist_id = ? ORDER BY recently_viewed.viewed_at DESC',
    [playlistId],
  );

const favoritesOf = (driver, playlistId) =>
  sql(
    driver,
    'SELECT content.title, content.type, favorites.added_at FROM favorites JOIN content ON favorites.content_id = content.id WHERE favorites.playlist_id = ? ORDER BY content.type',
    [playlistId],
  );

describe('library search, favourites and history', () => {
  let server;
  let media;
  let profile;
  let app;

  before(async () => {
    media = makeMedia();
    for (const [username, film] of Object.entries(PLAYED)) {
      const dir = path.join(media, 'movie', username, PASSWORD);
      mkdirSync(dir, { recursive: true });
      copyFileSync(path.join(media, 'clip30.mp4'), path.join(dir, `${film}.mp4`));
    }
    const vodInfo = (id) => ({ info: { rating_imdb: '7.5' }, movie_data: { stream_id: Number(id), container_extension: 'mp4' } });
    server = await startXtreamServer(
      [
        { username: 'zeta', password: PASSWORD, exp_date: FAR_FUTURE, lists: { 1: accountLists('Zeta'), 2: accountLists('Zeta', { dropFilm: 50020, accented: 'ÁGUA NOVA' }) }, vodInfo },
        { username: 'alpha', password: PASSWORD, exp_date: FAR_FUTURE, lists: { 1: accountLists('alpha', { sharedChannel: true, accented: 'Água Viva' }) }, vodInfo },
      ],
      { mediaRoot: media },
    );
    profile = makeProfile();
    app = await launch(profile, ZONE);
    await waitForApp(app.driver);
    await putPlaylistRecords(app.driver, [record(ZETA, 'Zeta', 'zeta', server.url), record(ALPHA, 'alpha', 'alpha', server.url)]);
    await app.close();
    app = await launch(profile, ZONE);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
      () => media && removeDir(media),
    ),
  );

  test('both accounts are imported on their first opening', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const stored = async (playlistId) =>
        (await sql(driver, 'SELECT COUNT(*) AS n FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ?', [playlistId]))[0].n;
      for (const [title, playlistId] of [['Zeta', ZETA], ['alpha', ALPHA]]) {
        await goHome(driver);
        await openCard(driver, title);
        // The overlay may not have shown yet when the shell appears: wait for the stored lists.
        await waitUntil(async () => (await stored(playlistId)) === SIZES.live + SIZES.vod + SIZES.series, `${title} imported`, 60_000);
      }
    });
  });

  test("Zeta's counts in the account dialog; a film category paged", async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      await goTo(driver, `/xtreams/${ZETA}/vod`);
      await waitLong(driver, `return !document.querySelector('app-loading-overlay') && document.querySelectorAll('app-xtream-main-container .category-entry').length;`, (n) => n === 3, "Zeta's film categories");
      await click(driver, 'app-navigation .account-info-button');
      const lines = `return ['live', 'movies', 'series', 'playlist'].map((n) => document.querySelector('app-account-info .' + n + '-line')?.textContent.replace(/\\s+/g, ' ').trim() ?? null);`;
      const counts = await waitLong(driver, lines, (l) => l[0] === 'TV ao vivo: 12', "Zeta's counts");
      assert.deepEqual(counts, ['TV ao vivo: 12', 'Filmes: 60', 'Séries de TV: 6', 'Playlist: Zeta']);
      await click(driver, 'app-account-info .close-button');
      await waitLong(driver, `return !document.querySelector('app-account-info');`, Boolean, 'the dialog closed');

      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films 1');
      await waitLong(driver, cardCount, (n) => n === 25, 'the first 25 films');
      // The paginator counts the 30 films there are, in the interface's language.
      const range = `return document.querySelector('mat-paginator .mat-mdc-paginator-range-label')?.textContent.trim() ?? null;`;
      await waitLong(driver, range, (r) => r === '1 – 25 de 30', 'the range of page 1');
      assert.equal(await driver.executeScript(`return document.querySelector('mat-paginator .mat-mdc-paginator-page-size-label').textContent.trim();`), 'Itens por página');
      await click(driver, 'mat-paginator .mat-mdc-paginator-navigation-next');
      await waitLong(driver, cardCount, (n) => n === 5, 'the five films of page 2');
      await waitLong(driver, range, (r) => r === '26 – 30 de 30', 'the range of the last page');
      await driver.executeScript(`document.querySelector('mat-paginator').scrollIntoView({ block: 'end' });`);
      await shot(driver, 'xtream-library-lists-paginator');
    });
  });

  test("a local search finds only the account's own titles and opens a film", async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      await goTo(driver, `/xtreams/${ZETA}/search`);
      await typeInto(driver, 'app-search-results app-search-form input', 'Shared');
      await waitLong(driver, `return document.querySelector('app-search-results .count')?.textContent.trim() ?? null;`, (c) => c === '1 resultado', 'one result');
      assert.deepEqual(await texts(driver, 'app-search-results app-library-card .title'), ['Shared Sky']);
      assert.deepEqual(await texts(driver, 'app-search-results app-library-card .badge'), ['FILME']);
      // The typed text keeps a margin from the field's outline.
      const inset = await driver.executeScript(`const input = document.querySelector('app-search-results app-search-form input');
        return Math.round(input.getBoundingClientRect().left - input.closest('.mdc-text-field').getBoundingClientRect().left);`);
      assert.ok(inset >= 12, `the search text starts ${inset} px from the field's edge`);
      await shot(driver, 'xtream-library-lists-local-search');
      const film = await contentRow(driver, ZETA, 'movie', 50010);
      await driver.findElement({ css: 'app-search-results app-library-card .card' }).click();
      await waitLong(driver, 'return location.pathname;', (p) => p === `/xtreams/${ZETA}/vod/${film.category_id}/50010`, 'the film address in Zeta');
    });
  });

  test('Ctrl+F searches every account: a hint at 2 characters, ZETA then ALPHA at 3; alpha\'s channel opens alpha\'s library', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const field = 'mat-dialog-container app-search-results app-search-form input';
      await pressCtrl(driver, 'f');
      // Typed as soon as the field has the focus, while the dialog is still opening: no key may go elsewhere.
      await waitLong(driver, `return !!document.activeElement?.matches(${JSON.stringify(field)});`, Boolean, 'the focus in the field');
      await typeKeys(driver, 'Sh');
      await dialogOpened(driver, field);
      const fieldState = `return { value: document.querySelector(${JSON.stringify(field)}).value,
        focused: document.activeElement?.matches(${JSON.stringify(field)}) ?? false };`;
      assert.deepEqual(await driver.executeScript(fieldState), { value: 'Sh', focused: true });
      const sectionNames = `return [...document.querySelectorAll('mat-dialog-container .section-name')].map((e) => e.innerText.trim());`;
      await typeKeys(driver, 'a');
      await waitLong(driver, sectionNames, (s) => s.length === 2, 'two sections');
      // Back to two characters: once that term is taken the results give way to the hint, and the
      // focus has stayed in the field all along.
      await typeKeys(driver, Key.BACK_SPACE);
      await waitLong(driver, sectionNames, (s) => s.length === 0, 'the results gone at two characters');
      assert.match((await texts(driver, 'mat-dialog-container app-search-results .state'))[0], /Digite ao menos 3 caracteres para buscar/);
      assert.deepEqual(await driver.executeScript(fieldState), { value: 'Sh', focused: true });
      await typeKeys(driver, 'a');
      const sections = await waitLong(driver, sectionNames, (s) => s.length === 2, 'two sections again');
      assert.deepEqual(sections, ['ZETA', 'ALPHA']);
      assert.deepEqual(await texts(driver, 'mat-dialog-container .section-count'), ['1', '2']);
      assert.deepEqual(await texts(driver, 'mat-dialog-container app-library-card .title'), ['Shared Sky', 'Shared News', 'Shared Sky']);
      await shot(driver, 'xtream-library-lists-global-search');
      const channel = await contentRow(driver, ALPHA, 'live', 1000);
      await driver.executeScript(`document.querySelectorAll('mat-dialog-container app-library-card .card')[1].click();`);
      await waitLong(driver, 'return location.pathname + location.search;', (p) => p === `/xtreams/${ALPHA}/live/${channel.category_id}?streamId=1000`, "alpha's channel address");
      await waitLong(driver, `return !document.querySelector('mat-dialog-container') && !!document.querySelector('app-xtream-shell');`, Boolean, "the dialog closed, alpha's library shown");
    });
  });

  test('Ctrl+F with more titles than the dialog shows: the whole count and all 50 cards at once, in title order', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      await globalSearch(driver, 'Film');
      const page = 'mat-dialog-container app-search-results';
      await waitLong(driver, `return document.querySelector('${page} .count')?.innerText.trim();`, (text) => text === '50 resultados', 'the count of 50');
      assert.deepEqual(await texts(driver, `${page} .section-count`), ['50']);
      // Zeta's films in title order; "Shared Sky" is film 10.
      const films = Array.from({ length: 60 }, (_, n) => n).filter((n) => n !== 10).map((n) => `Zeta Film ${n}`).sort().slice(0, 50);
      assert.deepEqual(await texts(driver, `${page} app-library-card .title`), films);
      await shot(driver, 'xtream-library-lists-global-search-many');
      await driver.executeScript(`const page = document.querySelector('${page}'); page.scrollTop = page.scrollHeight;`);
      await waitLong(driver, `const page = document.querySelector('${page}'); const all = page.querySelectorAll('app-library-card');
        return all[all.length - 1].getBoundingClientRect().bottom <= page.getBoundingClientRect().bottom + 1;`, Boolean, 'the last card in view');
      await shot(driver, 'xtream-library-lists-global-search-scrolled');
      await click(driver, `${page} .close-button`);
      await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
    });
  });

  test('a starred channel and a favourite film show in their buckets', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const film = await contentRow(driver, ZETA, 'movie', 50010);
      const channel = await contentRow(driver, ZETA, 'live', 1000);
      await sql(driver, "INSERT INTO favorites (content_id, playlist_id, added_at) VALUES (?, ?, '2025-01-06 09:00:00')", [channel.id, ZETA]);
      // The film is starred on its own page.
      await goTo(driver, `/xtreams/${ZETA}/vod/${film.category_id}/50010`);
      await click(driver, '.film-details .favorite.add');
      await waitLong(driver, `return !!document.querySelector('.film-details .favorite.remove');`, Boolean, 'the film starred');
      await goTo(driver, `/xtreams/${ZETA}/favorites`);
      const buckets = await waitLong(driver, `return [...document.querySelectorAll('app-favorites .category-entry')].map((e) => e.textContent.trim());`, (b) => b.length === 3, 'the buckets');
      assert.deepEqual(buckets, ['Filmes (1)', 'TV ao vivo (1)', 'Séries (0)']);
      assert.deepEqual(await texts(driver, 'app-favorites .card-title'), ['Shared Sky']);
      await shot(driver, 'xtream-library-lists-favorites');
    });
  });

  test('a channel from Ctrl+F inside the open account shows its category, marked and starred; so does a fresh start at its address', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const channel = await contentRow(driver, ZETA, 'live', 1000);
      const address = `/xtreams/${ZETA}/live/${channel.category_id}?streamId=1000`;
      const shown = `const row = document.querySelector('app-portal-channels-list .channel-row[data-stream-id="1000"]');
        return [document.querySelector('app-live-stream-layout .sidebar-title')?.textContent.trim() ?? null, !!row?.classList.contains('active'), row?.querySelector('.star-button mat-icon')?.textContent.trim() ?? null];`;
      // From another screen of Zeta, which stays open.
      await waitLong(driver, `return location.pathname;`, (p) => p === `/xtreams/${ZETA}/favorites`, "Zeta's favourites");
      await pressCtrl(driver, 'f');
      const field = 'mat-dialog-container app-search-results app-search-form input';
      await waitLong(driver, `return !!document.activeElement?.matches(${JSON.stringify(field)});`, Boolean, 'the focus in the field');
      await typeKeys(driver, 'Zeta Channel 0');
      await waitLong(driver, `return [...document.querySelectorAll('mat-dialog-container app-library-card .title')].map((e) => e.innerText.trim()).join();`, (t) => t === 'Zeta Channel 0', 'the channel found');
      await click(driver, 'mat-dialog-container app-library-card .card');
      await waitLong(driver, 'return location.pathname + location.search;', (p) => p === address, 'the channel address');
      await waitLong(driver, shown, (s) => s.join() === 'Canais,true,star', 'the category open, the channel marked and starred');
      await shot(driver, 'xtream-library-lists-channel-from-search');

      // A library opened afresh at the address reads its account after the list has opened.
      await goHome(driver);
      await waitLong(driver, `return !document.querySelector('app-xtream-shell') && !!document.querySelector('app-playlist-item');`, Boolean, 'the home page');
      await goTo(driver, address);
      await waitLong(driver, shown, (s) => s.join() === 'Canais,true,star', 'the channel marked and starred after a deep link');
      await shot(driver, 'xtream-library-lists-channel-deep-link');
    });
  });

  test('a film played in each account lands in the history, shown in local time; Ctrl+R groups every account', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      for (const [playlistId, film] of [[ZETA, PLAYED.zeta], [ALPHA, PLAYED.alpha]]) {
        const row = await contentRow(driver, playlistId, 'movie', film);
        await goTo(driver, `/xtreams/${playlistId}/vod/${row.category_id}/${film}`);
        await waitLong(driver, `return document.querySelector('.film-details .rating')?.textContent.trim() ?? null;`, (r) => r === '⭐ 7.5', 'the rating');
        // Reached by address from another page of the account: the sidebar lists films.
        await waitLong(driver, `return [...document.querySelectorAll('app-xtream-main-container .category-entry')].map((e) => e.textContent.trim());`, (c) => c.some((name) => name.startsWith('Films 1')), 'the film categories');
        if (playlistId === ZETA) await shot(driver, 'xtream-library-lists-film-details');
        await click(driver, '.film-details .play');
        await waitLong(driver, `const v = document.querySelector('mat-dialog-container video'); return !!v && !v.paused && v.currentTime > 0.5;`, Boolean, `film ${film} playing`);
        await click(driver, '.player-dialog-close');
        await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the player closed');
      }
      // Older entries, one a late evening in São Paulo that is the next day in UTC.
      for (const [playlistId, film, viewedAt] of [
        [ZETA, 50010, '2025-01-04 02:15:00'],
        [ALPHA, 50003, '2025-01-03 12:00:00'],
      ]) {
        const row = await contentRow(driver, playlistId, 'movie', film);
        await sql(driver, 'INSERT INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES (?, ?, ?)', [row.id, playlistId, viewedAt]);
      }
      const zeta = await historyOf(driver, ZETA);
      assert.deepEqual(zeta.map((entry) => entry.title), ['Zeta Film 20', 'Shared Sky']);
      assert.deepEqual((await historyOf(driver, ALPHA)).map((entry) => entry.title), ['Shared Sky', 'alpha Film 3']);
      await goTo(driver, `/xtreams/${ZETA}/recent`);
      await waitLong(driver, `return document.querySelector('app-recently-viewed .count')?.textContent.trim() ?? null;`, (c) => c === '2 itens', 'two entries of Zeta');
      assert.deepEqual(await texts(driver, 'app-recently-viewed app-library-card .title'), ['Zeta Film 20', 'Shared Sky']);
      const times = (await texts(driver, 'app-recently-viewed .viewed-at')).map((text) => text.replace(/^schedule\s*/, ''));
      assert.deepEqual(times, [localTime(zeta[0].viewed_at), '3 jan. 2025, 23:15']);
      await shot(driver, 'xtream-library-lists-history');
      await pressCtrl(driver, 'r');
      const sections = await waitLong(driver, `return [...document.querySelectorAll('mat-dialog-container app-recently-viewed .section-name')].map((e) => e.innerText.trim());`, (s) => s.length === 2, 'two sections');
      assert.deepEqual(sections, ['ZETA', 'ALPHA']);
      assert.deepEqual(await texts(driver, 'mat-dialog-container app-recently-viewed .section-count'), ['2', '2']);
      await shot(driver, 'xtream-library-lists-history-global');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
    });
  });

  test('a refresh with changed lists keeps favourites and history with their times; a removed film goes', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const favourites = await favoritesOf(driver, ZETA);
      assert.deepEqual(favourites.map((f) => [f.title, f.type]), [['Zeta Channel 0', 'live'], ['Shared Sky', 'movie']]);
      assert.equal(favourites[0].added_at, '2025-01-06 09:00:00');
      server.useVersion('zeta', 2);
      await goHome(driver);
      assert.equal(await refreshCard(driver, 'Zeta'), 'Playlist Zeta atualizada com sucesso!');
      assert.deepEqual(await favoritesOf(driver, ZETA), favourites);
      assert.deepEqual(await historyOf(driver, ZETA), [{ title: 'Shared Sky', viewed_at: '2025-01-04 02:15:00' }]);
      assert.equal((await historyOf(driver, ALPHA)).length, 2);
    });
  });

  test('"água" finds the accented titles in lower case, a title the refresh brought among them, in the account and with Ctrl+F', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      // The index is in step with the imported and refreshed rows (SQLite checks it against them).
      await sql(driver, "INSERT INTO content_search(content_search) VALUES ('integrity-check')");
      // The refresh dialog of the step before has gone with its backdrop, which would take the clicks.
      await waitLong(driver, `return !document.querySelector('mat-dialog-container, .cdk-overlay-backdrop');`, Boolean, 'no dialog left');
      await goTo(driver, `/xtreams/${ZETA}/search`);
      await waitLong(driver, `return !!document.querySelector('app-xtream-shell app-search-results app-search-form input') && !document.querySelector('app-loading-overlay');`, Boolean, "Zeta's search");
      // Keys straight to the field: a pointer click there was once taken by the toast's layer.
      await driver.findElement({ css: 'app-search-results app-search-form input' }).sendKeys('água');
      await waitLong(driver, `return document.querySelector('app-search-results .count')?.textContent.trim() ?? null;`, (c) => c === '1 resultado', 'one result');
      assert.deepEqual(await texts(driver, 'app-search-results app-library-card .title'), ['ÁGUA NOVA']);
      await shot(driver, 'xtream-library-lists-accented-local-search');
      await globalSearch(driver, 'água');
      const sections = await waitLong(driver, `return [...document.querySelectorAll('mat-dialog-container .section-name')].map((e) => e.innerText.trim());`, (s) => s.length === 2, 'two sections');
      assert.deepEqual(sections, ['ZETA', 'ALPHA']);
      assert.deepEqual(await texts(driver, 'mat-dialog-container app-library-card .title'), ['ÁGUA NOVA', 'Água Viva']);
      await shot(driver, 'xtream-library-lists-accented-global-search');
      await click(driver, 'mat-dialog-container .close-button');
      await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
    });
  });

  test('a search held up by a slow select answers as soon as that select is abandoned through the host', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      const field = 'app-xtream-shell app-search-results app-search-form input';
      await waitLong(driver, `return !!document.querySelector(${JSON.stringify(field)});`, Boolean, "Zeta's search");
      // Counts for about fifteen seconds; far above the page's own tickets, so none of its selects is touched.
      const ticket = 900_001;
      await driver.executeScript(
        `window.__slowSelect = null;
         window.__CORVANE_IPC__.invoke('plugin:sql|select', { db: 'sqlite:database.db', query: arguments[0], values: [], ticket: arguments[1] })
           .then(() => (window.__slowSelect = 'answered'), (error) => (window.__slowSelect = String(error)));`,
        'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000000) SELECT count(*) AS n FROM c',
        ticket,
      );
      // The term's statement waits behind it on the connection. The new term replaces the old one in
      // one edit, as a paste does: typed key by key on two busy cores, a timer fired between the keys
      // published a term too short to search, which cleared the old results read below.
      await driver.executeScript(
        `const input = document.querySelector(arguments[0]); input.value = 'Shared'; input.dispatchEvent(new Event('input', { bubbles: true }));`,
        field,
      );
      await waitLong(driver, `return document.querySelector(${JSON.stringify(field)}).value;`, (v) => v === 'Shared', 'the new term in the field', 5_000);
      assert.equal(await driver.executeScript('return window.__slowSelect;'), null);
      assert.deepEqual(await texts(driver, 'app-search-results app-library-card .title'), ['ÁGUA NOVA']);
      const abandoned = await invoke(driver, 'plugin:sql|abandon', { db: 'sqlite:database.db', ticket });
      assert.deepEqual(abandoned, { ok: true, value: true });
      await waitLong(driver, 'return window.__slowSelect;', (v) => v === 'the select was abandoned', 'the slow select abandoned', 5_000);
      await waitLong(driver, `return [...document.querySelectorAll('app-search-results app-library-card .title')].map((e) => e.textContent.trim());`, (t) => t.join() === 'Shared Sky', 'the held search answered', 5_000);
      assert.equal((await texts(driver, 'app-search-results .count'))[0], '1 resultado');
      await shot(driver, 'xtream-library-lists-search-after-abandon');
      // A finished ticket is harmless.
      assert.deepEqual(await invoke(driver, 'plugin:sql|abandon', { db: 'sqlite:database.db', ticket }), { ok: true, value: false });
    });
  });

  test('after a restart everything is there without a request; removals and "Limpar tudo" keep the other account', async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      await app.close();
      const before = server.log.length;
      app = await launch(profile, ZONE);
      const { driver } = app;
      await waitForApp(driver);
      await goHome(driver);
      await openCard(driver, 'Zeta');
      await goTo(driver, `/xtreams/${ZETA}/favorites`);
      await waitLong(driver, `return [...document.querySelectorAll('app-favorites .category-entry')].map((e) => e.textContent.trim()).join();`, (b) => b === 'Filmes (1),TV ao vivo (1),Séries (0)', 'the buckets after the restart');
      // The remove button fades in on hover; click it from the page.
      await click(driver, 'app-favorites .card .remove-button');
      await waitLong(driver, `return document.querySelector('app-favorites .category-entry')?.textContent.trim() ?? null;`, (b) => b === 'Filmes (0)', 'the film bucket emptied');
      assert.deepEqual((await favoritesOf(driver, ZETA)).map((f) => f.title), ['Zeta Channel 0']);

      await pressCtrl(driver, 'r');
      await waitLong(driver, `return document.querySelector('mat-dialog-container app-recently-viewed .count')?.textContent.trim() ?? null;`, (c) => c === '3 itens', 'the global history');
      const alpha = await historyOf(driver, ALPHA);
      // alpha's older film is the last card; its remove button shows on hover, so click it from the page.
      await driver.executeScript(`[...document.querySelectorAll('mat-dialog-container app-recently-viewed .remove-button')].at(-1).click();`);
      await waitLong(driver, `return document.querySelector('mat-dialog-container app-recently-viewed .count')?.textContent.trim() ?? null;`, (c) => c === '2 itens', 'one entry removed');
      await settles(() => historyOf(driver, ALPHA), alpha.slice(0, 1), "alpha's stored history after the removal");
      // Pressed from the page: under load a pointer click at the button's spot was once lost.
      await click(driver, 'mat-dialog-container .close-button');
      await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');

      await goTo(driver, `/xtreams/${ZETA}/recent`);
      await waitLong(driver, `return !!document.querySelector('app-recently-viewed .clear-button');`, Boolean, 'the clear button');
      await driver.findElement({ css: 'app-recently-viewed .clear-button' }).click();
      await waitLong(driver, `return document.querySelector('app-recently-viewed .count')?.textContent.trim() ?? null;`, (c) => c === '0 itens', 'Zeta cleared');
      await settles(() => historyOf(driver, ZETA), [], "Zeta's stored history cleared");
      assert.equal((await historyOf(driver, ALPHA)).length, 1);
      assert.deepEqual(server.log.slice(before).filter((r) => LIST_ACTIONS.includes(r.action)), []);
    });
  });

  test("an account removed from the library leaves the search: only Zeta's accented title is found", async (t) => {
    await captureOnFailure('xtream-library-lists', t, async () => {
      const { driver } = app;
      await goHome(driver);
      // The buttons fade in on hover; click it from the page.
      await clickInCard(driver, 'alpha', '.remove-button');
      await waitLong(driver, `return !!document.querySelector('.confirm-dialog-confirm');`, Boolean, 'the confirm dialog');
      await driver.executeScript(`document.querySelector('.confirm-dialog-confirm').click();`);
      await waitLong(driver, `return document.querySelectorAll('app-playlist-item').length;`, (n) => n === 1, 'one card left');
      await waitUntil(async () => (await sql(driver, 'SELECT id FROM playlists')).length === 1, "alpha's rows deleted", 20_000);
      assert.deepEqual(await sql(driver, 'SELECT id FROM playlists'), [{ id: ZETA }]);
      await sql(driver, "INSERT INTO content_search(content_search) VALUES ('integrity-check')");
      await globalSearch(driver, 'ÁGUA');
      const sections = await waitLong(driver, `return [...document.querySelectorAll('mat-dialog-container .section-name')].map((e) => e.innerText.trim());`, (s) => s.length > 0, 'a section');
      assert.deepEqual(sections, ['ZETA']);
      assert.deepEqual(await texts(driver, 'mat-dialog-container app-library-card .title'), ['ÁGUA NOVA']);
      await shot(driver, 'xtream-library-lists-search-after-removal');
    });
  });
});
