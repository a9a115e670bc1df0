// Long channel names in the real window's two live lists (an account's live TV and the M3U live-TV
// page) at two window sizes: each name ends in an ellipsis with the whole name on hover, the stars
// stay inside the list, no list scrolls sideways, and the M3U sidebar shows its three tabs whole.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, paintedShot as shot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { goTo, openCard, putPlaylistRecords, waitLong } from '../lib/library.mjs';
import { m3uRecord } from '../lib/page-storage.mjs';
import { makeLibrary, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const SIZES = [
  [800, 600],
  [1280, 960],
];
const ACCOUNT = { id: '5c0e7a21-4b3d-4f6e-8a19-2d7c6b5e4f30', title: 'Longos', username: 'longos', password: 'pw' };
const FAR_FUTURE = String(Math.floor(Date.now() / 1000) + 365 * 86_400);
const SHARED_START = 'Rede Internacional de Notícias, Esportes e Entretenimento em Alta Definição';
/** Two names that differ only past the list's width, and one long word that cannot wrap. */
const LONG_NAMES = [
  `${SHARED_START} — Edição São Paulo`,
  `${SHARED_START} — Edição Rio de Janeiro`,
  'Canal_sem_espaços_nenhum_que_não_cabe_em_linha_alguma_da_lista_de_canais_0123456789',
];

const lists = makeLibrary({ live: 6, vod: 2, series: 1, categories: 1, unknownEvery: 0 });
lists.live_streams = lists.live_streams.map((channel, n) => (n < LONG_NAMES.length ? { ...channel, name: LONG_NAMES[n] } : channel));

const m3u = m3uRecord('Lista Longa', [...LONG_NAMES, 'Curto'].map((name, n) => ({ name, url: `http://127.0.0.1:9/${n}.m3u8` })));
// The favourites tab draws the rows with their stars.
m3u.favorites = m3u.playlist.items.map((item) => item.id);

/**
 * Runs in the page: the list's viewport (`arguments[0]`) and, per row (`arguments[1]`), its name
 * element (`arguments[2]`) and star (`arguments[3]`), with what shows whether the name is cut.
 */
const LIST_GEOMETRY = `
  const [listSelector, rowSelector, nameSelector, starSelector] = arguments;
  const list = document.querySelector(listSelector);
  if (!list) return null;
  const r = (e) => { const b = e.getBoundingClientRect(); return { left: b.left, right: b.right, top: b.top, bottom: b.bottom }; };
  const rows = [...list.querySelectorAll(rowSelector)].map((row) => {
    const name = row.querySelector(nameSelector);
    const star = starSelector ? row.querySelector(starSelector) : null;
    return {
      text: name?.textContent.trim() ?? null,
      title: name?.closest('[title]')?.getAttribute('title') ?? null,
      cut: name ? name.scrollWidth > name.clientWidth : null,
      overflow: name ? getComputedStyle(name).textOverflow : null,
      star: star ? r(star) : null,
    };
  });
  return { list: r(list), scrollWidth: list.scrollWidth, clientWidth: list.clientWidth, rows };
`;

function assertList(g, names, what) {
  assert.ok(g.scrollWidth <= g.clientWidth, `${what}: the list scrolls sideways (${g.scrollWidth} > ${g.clientWidth})`);
  for (const name of names) {
    const row = g.rows.find((r) => r.text?.endsWith(name));
    assert.ok(row, `${what}: no row of "${name}" in ${JSON.stringify(g.rows.map((r) => r.text))}`);
    assert.equal(row.overflow, 'ellipsis', `${what}: "${name}" is cut without an ellipsis`);
    assert.equal(row.cut, true, `${what}: "${name}" is not cut, so its ellipsis is not tested`);
    assert.ok(row.title?.endsWith(name), `${what}: the tooltip of "${name}" reads ${JSON.stringify(row.title)}`);
  }
  for (const row of g.rows.filter((r) => r.star)) {
    const inside = row.star.left >= g.list.left - 1 && row.star.right <= g.list.right + 1;
    assert.ok(inside, `${what}: the star of "${row.text}" (${row.star.left}–${row.star.right}) outside the list (${g.list.left}–${g.list.right})`);
  }
}

describe('long channel names in the live lists', () => {
  let server;
  let profile;
  let app;

  before(async () => {
    server = await startXtreamServer([{ username: ACCOUNT.username, password: ACCOUNT.password, exp_date: FAR_FUTURE, lists: { 1: lists } }]);
    profile = makeProfile();
    const first = await launch(profile);
    try {
      await waitForApp(first.driver);
      const now = new Date().toISOString();
      await putPlaylistRecords(first.driver, [
        { _id: ACCOUNT.id, title: ACCOUNT.title, serverUrl: server.url, username: ACCOUNT.username, password: ACCOUNT.password, importDate: now },
        m3u,
      ]);
    } finally {
      await first.close();
    }
    app = await launch(profile);
    await waitForApp(app.driver);
    await openCard(app.driver, ACCOUNT.title);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
    ),
  );

  for (const [width, height] of SIZES) {
    test(`at ${width}×${height}: names end in an ellipsis with a tooltip, stars inside, no sideways scroll; every M3U tab whole`, async (t) => {
      await captureOnFailure('live-lists-layout', t, async () => {
        const { driver } = app;
        await driver.manage().window().setRect({ x: 0, y: 0, width, height });
        await waitLong(driver, `return [innerWidth, innerHeight];`, ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);

        // From the library, so the live screen opens on its categories whatever the step before left.
        await goTo(driver, '/');
        await waitLong(driver, `return !!document.querySelector('app-playlist-item');`, Boolean, 'the library');
        await goTo(driver, `/xtreams/${ACCOUNT.id}/live`);
        await waitLong(
          driver,
          `const el = [...document.querySelectorAll('app-live-stream-layout .category-entry')].find((e) => e.textContent.trim().startsWith('Live 1'));
           if (el) el.click(); return !!el;`,
          Boolean,
          'the live category',
        );
        const g = await waitLong(
          driver,
          `return (function () { ${LIST_GEOMETRY} }).apply(null, ['app-portal-channels-list cdk-virtual-scroll-viewport', '.channel-row', '.channel-name', '.star-button']);`,
          (v) => v && v.rows.length === lists.live_streams.length,
          'every channel row',
        );
        await shot(driver, `live-lists-layout-xtream-${width}`);
        assertList(g, LONG_NAMES, `account live TV at ${width}`);

        await goTo(driver, `/playlists/${m3u._id}`);
        const m3uArgs = JSON.stringify(['app-channel-list-container cdk-virtual-scroll-viewport', 'app-channel-list-item', '.label', null]);
        const all = await waitLong(
          driver,
          `return (function () { ${LIST_GEOMETRY} }).apply(null, ${m3uArgs});`,
          (v) => v && v.rows.length === LONG_NAMES.length + 1,
          'the M3U rows',
        );
        assertList(all, LONG_NAMES, `M3U all channels at ${width}`);

        // The tab bar's visible area (between any paging arrows) holds every tab whole.
        const tabs = await waitLong(
          driver,
          `const header = document.querySelector('app-channel-list-container .mat-mdc-tab-header');
           if (!header) return null;
           const area = header.querySelector('.mat-mdc-tab-label-container').getBoundingClientRect();
           const arrows = [...header.querySelectorAll('.mat-mdc-tab-header-pagination')].filter((a) => getComputedStyle(a).display !== 'none' && a.getBoundingClientRect().width > 0).length;
           return { arrows, area: { left: area.left, right: area.right },
                    tabs: [...header.querySelectorAll('.mat-mdc-tab')].map((tab) => { const b = tab.getBoundingClientRect(); return { text: tab.textContent.trim(), left: b.left, right: b.right }; }) };`,
          (v) => v && v.tabs.length === 3,
          'the three tabs',
        );
        assert.equal(tabs.arrows, 0, `paging arrows over the tabs: ${JSON.stringify(tabs)}`);
        for (const tab of tabs.tabs) {
          assert.ok(tab.left >= tabs.area.left - 1 && tab.right <= tabs.area.right + 1, `the tab "${tab.text}" is not whole: ${JSON.stringify(tabs)}`);
        }
        await shot(driver, `live-lists-layout-m3u-${width}`);

        await driver.executeScript(`document.querySelectorAll('app-channel-list-container .mat-mdc-tab')[2].click();`);
        const favourites = await waitLong(
          driver,
          `return (function () { ${LIST_GEOMETRY} }).apply(null, ['app-channel-list-container .favorites-list', 'app-channel-list-item', '.label', '.favorite-button']);`,
          (v) => v && v.rows.length === LONG_NAMES.length + 1,
          'the M3U favourites',
        );
        assertList(favourites, LONG_NAMES, `M3U favourites at ${width}`);
        await shot(driver, `live-lists-layout-m3u-favorites-${width}`);
      });
    });
  }
});
