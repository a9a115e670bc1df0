// The Xtream Codes library in the real window against a loopback player API: the first opening
// imports the six lists into SQLite behind the loading overlay, later openings read SQL only, a
// refresh from the playlist library replaces the lists and keeps favourites, a null list is kept.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { pointServerListAt, startServerList } from '../lib/server-list.mjs';
import { goHome, libraryAddressId, openCard, putPlaylistRecords, refreshCard, sql, submitXtreamLogin, waitLong } from '../lib/library.mjs';
import { painted } from '../lib/wait.mjs';
import { makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const USER = 'e2e-library';
const PASSWORD = 'secret/pw';
const EXPIRED = 'e2e-expired';
const FAR_FUTURE = String(Math.floor(Date.now() / 1000) + 365 * 86_400);
const SIZES = { live: 300, vod: 1500, series: 300, categories: 6 };
const LIST_ACTIONS = ['get_live_categories', 'get_vod_categories', 'get_series_categories', 'get_live_streams', 'get_vod_streams', 'get_series'];
const STORED_CATEGORIES_SHOWN = `return !document.querySelector('app-loading-overlay') && document.querySelectorAll('app-xtream-main-container .category-entry').length > 1;`;

/** What SQL should hold of a version of the lists: every entry whose category exists. */
function expectedCounts(lists) {
  const known = (categories) => new Set(categories.map((c) => Number(c.category_id)));
  const kept = (streams, categories) => streams.filter((s) => known(categories).has(Number(s.category_id))).length;
  return {
    live: kept(lists.live_streams, lists.live_categories),
    movie: kept(lists.vod_streams, lists.vod_categories),
    series: kept(lists.series, lists.series_categories),
  };
}

async function storedCounts(driver, playlistId) {
  const rows = await sql(
    driver,
    'SELECT content.type AS type, COUNT(*) AS n FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? GROUP BY content.type',
    [playlistId],
  );
  return Object.fromEntries(['live', 'movie', 'series'].map((type) => [type, rows.find((r) => r.type === type)?.n ?? 0]));
}

const listRequests = (server, username) => server.requests(username).filter((entry) => LIST_ACTIONS.includes(entry.action));

/**
 * Records every state of the overlay: 'none', 'bar' (no numbers) or its "current / total" text, and
 * each value its determinate bar is drawn at.
 */
const WATCH_OVERLAY = `
  window.__overlay = ['none'];
  window.__bar = [];
  new MutationObserver(() => {
    const el = document.querySelector('app-loading-overlay');
    const state = el ? (el.querySelector('.loading-count')?.textContent.trim() ?? 'bar') : 'none';
    if (window.__overlay.at(-1) !== state) window.__overlay.push(state);
    const bar = el?.querySelector('mat-progress-bar[mode="determinate"]');
    const value = bar ? Number(bar.getAttribute('aria-valuenow')) : null;
    if (value !== null && window.__bar.at(-1) !== value) window.__bar.push(value);
  }).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-valuenow'] });`;

describe('Xtream Codes library', () => {
  let server;
  let list;
  let profile;
  let app;
  let playlistId;
  const v1 = makeLibrary(SIZES);
  const v2 = makeLibrary({ ...SIZES, version: 2 });
  const v3 = makeLibrary({ ...SIZES, version: 3 });

  before(async () => {
    server = await startXtreamServer([
      { username: USER, password: PASSWORD, exp_date: FAR_FUTURE, lists: { 1: v1, 2: v2, 3: v3 } },
      { username: EXPIRED, password: PASSWORD, exp_date: '1700000000', lists: { 1: v1 } },
    ]);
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
    ),
  );

  test('adds an account and imports it behind the overlay; SQL holds each list less the dropped entries', async (t) => {
    await captureOnFailure('xtream-library', t, async () => {
      const { driver } = app;
      await pointServerListAt(driver, list.url);
      await driver.executeScript(WATCH_OVERLAY);
      // The series answer comes late, so the overlay stands still with the films' numbers for a moment.
      server.fault(USER, 'get_series', { delayMs: 4000 });
      await submitXtreamLogin(driver, USER, PASSWORD);
      playlistId = await libraryAddressId(driver);
      const storedBeforeSeries = expectedCounts(v1).live + expectedCounts(v1).movie;
      const shown = await waitLong(
        driver,
        `return document.querySelector('app-loading-overlay .loading-count')?.textContent.trim() ?? null;`,
        (text) => text !== null && text.startsWith(String(storedBeforeSeries)),
        'the overlay with the films stored',
      );
      // The text is in the page before the overlay is drawn: take the web view's own picture a
      // painted frame later, while the overlay still stands with the same numbers.
      await painted(driver, 'the overlay drawn');
      await pageShot(driver, 'xtream-library-import-overlay');
      const total = SIZES.live + SIZES.vod;
      assert.equal(shown, `${storedBeforeSeries} / ${total}`);
      assert.equal(await driver.executeScript(`return document.querySelector('app-loading-overlay .loading-count')?.textContent.trim() ?? null;`), shown, 'the overlay still up after its picture');
      assert.match(await driver.executeScript(`return document.querySelector('app-loading-overlay h3').textContent;`), /Carregando playlist\.\.\./);
      await waitLong(driver, `return !document.querySelector('app-loading-overlay');`, Boolean, 'the overlay gone');
      server.fault(USER, 'get_series', null);

      const states = await driver.executeScript('return window.__overlay;');
      // An indeterminate bar until the first list is stored, then numbers against a growing total.
      assert.equal(states[1], 'bar', JSON.stringify(states));
      // The count goes on over the lists while the total keeps growing.
      assert.ok(states.includes(`${expectedCounts(v1).live} / ${SIZES.live}`), JSON.stringify(states));
      assert.equal(states.at(-2), `${storedBeforeSeries + expectedCounts(v1).series} / ${total + SIZES.series}`, JSON.stringify(states));
      assert.equal(states.at(-1), 'none');
      // The bar only moves forward, and reaches its end with the last list.
      const bar = await driver.executeScript('return window.__bar;');
      assert.ok(bar.every((value, i) => i === 0 || value >= bar[i - 1]), JSON.stringify(bar));
      assert.equal(bar.at(-1), 100, JSON.stringify(bar));

      assert.deepEqual(listRequests(server, USER).map((r) => r.action), LIST_ACTIONS);
      assert.ok(listRequests(server, USER).every((r) => r.params.join() === 'action,username,password'));
      assert.deepEqual(await storedCounts(driver, playlistId), expectedCounts(v1));
      const unknownTitle = await sql(driver, "SELECT title, xtream_id FROM content WHERE type = 'movie' AND title LIKE 'Unknown Stream %' ORDER BY xtream_id LIMIT 1");
      assert.deepEqual(unknownTitle, [{ title: 'Unknown Stream 50007', xtream_id: 50007 }]);
      const categories = await sql(driver, 'SELECT type, COUNT(*) AS n FROM categories WHERE playlist_id = ? GROUP BY type ORDER BY type', [playlistId]);
      assert.deepEqual(categories, [
        { type: 'live', n: 6 },
        { type: 'movies', n: 6 },
        { type: 'series', n: 6 },
      ]);
    });
  });

  test('opens the account again from the library without asking for any list', async (t) => {
    await captureOnFailure('xtream-library', t, async () => {
      const { driver } = app;
      const before = server.log.length;
      await goHome(driver);
      await openCard(driver, 'Loopback TV');
      // The categories show from the stored rows once the shell has chosen not to import.
      await waitLong(driver, STORED_CATEGORIES_SHOWN, Boolean, 'the stored categories');
      assert.deepEqual(server.log.slice(before).filter((r) => LIST_ACTIONS.includes(r.action)), []);
      await screenshot('xtream-library-reopened');
    });
  });

  test('refreshes with changed lists and keeps a favourite with its time; a null film list keeps every film', async (t) => {
    await captureOnFailure('xtream-library', t, async () => {
      const { driver } = app;
      // A film that is in both versions of the list, made a favourite through the host's SQL service.
      const [film] = await sql(
        driver,
        "SELECT content.id, content.xtream_id FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = 'movie' AND content.xtream_id = 50500",
        [playlistId],
      );
      await sql(driver, "INSERT INTO favorites (content_id, playlist_id, added_at) VALUES (?, ?, '2025-01-01 08:00:00')", [film.id, playlistId]);

      server.useVersion(USER, 2);
      await goHome(driver);
      const toast = await refreshCard(driver, 'Loopback TV');
      assert.equal(toast, 'Playlist Loopback TV atualizada com sucesso!');
      assert.deepEqual(await storedCounts(driver, playlistId), expectedCounts(v2));
      const titles = await sql(driver, "SELECT COUNT(*) AS n FROM content WHERE type = 'live' AND title LIKE '% v2'");
      assert.equal(titles[0].n, expectedCounts(v2).live);
      const favorite = await sql(driver, 'SELECT content.xtream_id, content.type, favorites.added_at FROM favorites JOIN content ON favorites.content_id = content.id WHERE favorites.playlist_id = ?', [playlistId]);
      assert.deepEqual(favorite, [{ xtream_id: 50500, type: 'movie', added_at: '2025-01-01 08:00:00' }]);

      const films = await sql(driver, "SELECT id, title FROM content WHERE type = 'movie' ORDER BY id");
      server.useVersion(USER, 3);
      server.fault(USER, 'get_vod_streams', 'null');
      assert.equal(await refreshCard(driver, 'Loopback TV'), 'Playlist Loopback TV atualizada com sucesso!');
      server.fault(USER, 'get_vod_streams', null);
      assert.deepEqual(await sql(driver, "SELECT id, title FROM content WHERE type = 'movie' ORDER BY id"), films);
      assert.deepEqual(await storedCounts(driver, playlistId), { ...expectedCounts(v3), movie: expectedCounts(v2).movie });
      const live = await sql(driver, "SELECT COUNT(*) AS n FROM content WHERE type = 'live' AND title LIKE '% v3'");
      assert.equal(live[0].n, expectedCounts(v3).live);
      const series = await sql(driver, "SELECT COUNT(*) AS n FROM content WHERE type = 'series' AND title LIKE '% v3'");
      assert.equal(series[0].n, expectedCounts(v3).series);
      assert.equal((await sql(driver, 'SELECT added_at FROM favorites WHERE playlist_id = ?', [playlistId]))[0].added_at, '2025-01-01 08:00:00');
      await screenshot('xtream-library-refreshed');
    });
  });

  test('after a restart opens the account with no list request; an expired account opens empty and is asked again', async (t) => {
    await captureOnFailure('xtream-library', t, async () => {
      const expiredRecord = {
        _id: '5d1f6c2e-7a35-4c1b-9f0e-2a6b8c9d0e1f',
        title: 'Expired TV',
        serverUrl: server.url,
        username: EXPIRED,
        password: PASSWORD,
        importDate: new Date().toISOString(),
        lastUsage: new Date().toISOString(),
        favorites: [],
        autoRefresh: false,
      };
      await putPlaylistRecords(app.driver, [expiredRecord]);
      await app.close();
      const before = server.log.length;
      app = await launch(profile);
      const { driver } = app;
      await waitForApp(driver);
      await goHome(driver);
      await openCard(driver, 'Loopback TV');
      // The categories show from the stored rows once the shell has chosen not to import.
      await waitLong(driver, STORED_CATEGORIES_SHOWN, Boolean, 'the stored categories');
      assert.deepEqual(server.log.slice(before).filter((r) => LIST_ACTIONS.includes(r.action)), []);

      for (let opening = 1; opening <= 2; opening++) {
        await goHome(driver);
        await openCard(driver, 'Expired TV');
        await waitLong(driver, 'return true;', () => listRequests(server, EXPIRED).length === 6 * opening, `the six lists asked at opening ${opening}`);
      }
      // The last answer asked for is taken (and anything it held stored) before the overlay goes.
      await waitLong(driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the second import done');
      assert.deepEqual(await storedCounts(driver, expiredRecord._id), { live: 0, movie: 0, series: 0 });
      assert.deepEqual(await sql(driver, 'SELECT COUNT(*) AS n FROM categories WHERE playlist_id = ?', [expiredRecord._id]), [{ n: 0 }]);
      assert.deepEqual(await sql(driver, 'SELECT id, name FROM playlists WHERE id = ?', [expiredRecord._id]), [{ id: expiredRecord._id, name: 'Expired TV' }]);
      await screenshot('xtream-library-expired');
    });
  });
});
