// The M3U live-TV page in the real window: a playlist from a loopback server, opened from its
// library card, its tabs, playback of video and radio, a favourite that survives a restart, a
// favourites tab of 120 rows drawn as it scrolls, reordered by dragging and thinned by its stars,
// and a group of 50 drawn whole and scrolled to its last row.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createServer } from 'node:http';

import { Origin } from 'selenium-webdriver';

import { launchBrowser } from '../lib/browser.mjs';
import { launch, makeProfile, pageShot, paintedShot, removeDir, waitForApp, waitForValue } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { m3uRecord, putPlaylists } from '../lib/page-storage.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { dialogOpened, settles } from '../lib/wait.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

after(() => stopDisplay());

const TITLE = 'Live Fixture';

/** [name, group, file, radio] in file order. */
const ENTRIES = [
  ['Sport Ten', 'Sports 10', 'clip30.mp4', ''],
  ['Sport Nine', 'Sports 9', 'hls/index.m3u8', ''],
  ['Sport Two', 'Sports 2 HD', 'clip5.mp4', ''],
  ['BBC News', 'NEWS', 'clip5.mp4?n=1', ''],
  ['NEWS 24', 'News', 'hls/index.m3u8?n=2', ''],
  ['Radio Tone', '', 'tone.aac', 'true'],
  ['Music Box', '', 'clip30.mp4?n=3', ''],
];

function m3uText(base) {
  const lines = ['#EXTM3U'];
  for (const [name, group, file, radio] of ENTRIES) {
    const attrs = [group && `group-title="${group}"`, radio && `radio="${radio}"`].filter(Boolean).join(' ');
    lines.push(`#EXTINF:-1${attrs ? ` ${attrs}` : ''},${name}`, `${base}/${file}`);
  }
  return `${lines.join('\n')}\n`;
}

/** The stored record the import would make of the same file. */
const record = (base) => m3uRecord(TITLE, ENTRIES.map(([name, group, file, radio]) => ({ name, group, url: `${base}/${file}`, radio })));

const go = (driver, url) =>
  driver.executeScript(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`, url);

const texts = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());`, selector);

const click = (driver, selector, text) =>
  driver.executeScript(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     if (!el) return false; el.click(); return true;`,
    selector,
    text ?? null,
  );

const MEDIA = `const m = document.querySelector('mat-drawer-content video, mat-drawer-content audio');
  return m ? { tag: m.tagName.toLowerCase(), t: m.currentTime, src: m.currentSrc || m.src } : null;`;

async function waitForPlayback(driver, tag, what) {
  const first = await waitForValue(driver, MEDIA, (m) => m?.tag === tag && m.t > 0.2, `${what} starts`, 30_000);
  await waitForValue(driver, MEDIA, (m) => m?.tag === tag && m.t > first.t + 1, `${what} advances`, 30_000);
  return first;
}

/** The window at 1280 px wide, as the screenshots are taken. */
const wide = (driver) => driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 900 });

async function openFromCard(driver, title = TITLE, count = ENTRIES.length) {
  await waitForValue(driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`,
    (t) => t.includes(title), 'the library card');
  assert.equal(await click(driver, 'app-playlist-item .playlist-card', null), true);
  await waitForValue(driver, `return document.querySelector('app-sidebar .sub')?.textContent.trim();`, (s) => s === `${count} Canais`, 'the sidebar count');
}

/** A new profile holding `stored`, and the program started again on it (the library reads its records at start). */
async function launchWith(stored) {
  const profile = makeProfile();
  const first = await launch(profile);
  await waitForApp(first.driver);
  assert.equal(await putPlaylists(first.driver, [stored]), 'ok');
  await first.close();
  const app = await launch(profile);
  await waitForApp(app.driver);
  await wide(app.driver);
  return { app, profile };
}

async function openTab(driver, index) {
  await driver.executeScript(`document.querySelectorAll('app-channel-list-container .mdc-tab')[arguments[0]].click();`, index);
}

describe('M3U live-TV page in the real window', () => {
  let media;
  let app;
  let profile;
  let stored;

  before(async () => {
    media = await startMediaServer();
    writeFileSync(path.join(media.dir, 'list.m3u'), m3uText(media.url));
    stored = record(media.url);
    ({ app, profile } = await launchWith(stored));
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => media?.close(),
      () => profile && removeDir(profile),
    ),
  );

  test('an address parameter lists the file through the host reader, in file order, without storing it', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await go(app.driver, `/playlists?url=${encodeURIComponent(`${media.url}/list.m3u`)}`);
      const rows = await waitForValue(app.driver, `return [...document.querySelectorAll('.all-channels .label')].map((e) => e.textContent.trim());`,
        (r) => r.length === 7, 'the temporary channels');
      assert.deepEqual(rows, ENTRIES.map(([name], i) => `${i + 1}. ${name}`));
      await go(app.driver, '/');
      const cards = await waitForValue(app.driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`,
        (c) => c.length > 0, 'the library');
      assert.deepEqual(cards, [TITLE]);
    });
  });

  test('opened from its card: title, count, channels, groups and search', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await openFromCard(app.driver);
      assert.equal(await app.driver.executeScript(`return document.querySelector('app-sidebar .name').textContent.trim();`), TITLE);
      // The list draws its rows once its viewport has been measured, after the sidebar shows the count.
      await settles(() => texts(app.driver, '.all-channels .label'), ENTRIES.map(([name], i) => `${i + 1}. ${name}`), 'the channel rows');

      await openTab(app.driver, 1);
      const panels = await waitForValue(app.driver, `return [...document.querySelectorAll('mat-panel-title')].map((e) => e.textContent.trim());`,
        (p) => p.length === 6, 'the group panels');
      assert.deepEqual(panels, ['Não Agrupados (2)', 'News (1)', 'News (1)', 'Sports 2 Hd (1)', 'Sports 9 (1)', 'Sports 10 (1)']);
      await click(app.driver, 'mat-expansion-panel-header', 'Não Agrupados (2)');
      await waitForValue(app.driver, `return [...document.querySelectorAll('.groups-list .label')].map((e) => e.textContent.trim());`,
        (r) => r.join() === '1. Radio Tone,2. Music Box', 'the ungrouped panel rows');

      await openTab(app.driver, 0);
      const search = await app.driver.findElement({ css: 'app-channel-list-container input[type=search]' });
      await search.sendKeys('news');
      await waitForValue(app.driver, `return [...document.querySelectorAll('.all-channels .label')].map((e) => e.textContent.trim());`,
        (r) => r.join() === '1. BBC News,2. NEWS 24', 'the search "news"');
      await pageShot(app.driver, 'live-tv-search-1280');
      await search.clear();
      await app.driver.executeScript(`const i = document.querySelector('app-channel-list-container input[type=search]'); i.value = ''; i.dispatchEvent(new Event('input'));`);
      await waitForValue(app.driver, `return document.querySelectorAll('.all-channels .label').length;`, (n) => n === 7, 'all rows again');
    });
  });

  test('the MP4 channel plays; its star gives one toast and a filled star', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await click(app.driver, '.all-channels .channel-row', '1. Sport Ten');
      await waitForPlayback(app.driver, 'video', 'Sport Ten');
      assert.equal(await app.driver.executeScript(`return document.querySelector('app-toolbar .channel-name').textContent.trim();`), 'Sport Ten');
      assert.equal(await app.driver.executeScript(`return document.querySelector('app-toolbar .favorite-button mat-icon').textContent.trim();`), 'star_outline');
      await click(app.driver, 'app-toolbar .favorite-button', null);
      const toasts = await waitForValue(app.driver, `return [...document.querySelectorAll('mat-snack-bar-container')].map((e) => e.textContent.trim());`,
        (s) => s.length > 0, 'the toast');
      assert.deepEqual(toasts, ['Favoritos foram atualizados!']);
      await waitForValue(app.driver, `return document.querySelector('app-toolbar .favorite-button mat-icon').textContent.trim();`, (s) => s === 'star', 'a filled star');
      await pageShot(app.driver, 'live-tv-playing-1280');

      // The toolbar opens the settings page as a dialog over the player, lent by the settings feature.
      await click(app.driver, 'app-toolbar .settings-button', null);
      await waitForValue(app.driver, `return !!document.querySelector('mat-dialog-container app-settings form');`, Boolean, 'the settings dialog');
      await dialogOpened(app.driver, 'mat-dialog-container app-settings');
      await pageShot(app.driver, 'live-tv-settings-dialog');
      // The dialog takes its 1000px where the window has room, and every row stays inside it.
      const fit = await app.driver.executeScript(`const s = document.querySelector('mat-dialog-container .mat-mdc-dialog-surface').getBoundingClientRect();
        const outside = [...document.querySelectorAll('mat-dialog-container app-settings .row')].filter((row) => {
          const r = row.getBoundingClientRect();
          return r.left < s.left - 1 || r.right > s.right + 1;
        }).length;
        return { width: Math.round(s.width), room: Math.round(Math.min(1000, innerWidth * 0.95)), outside };`);
      assert.deepEqual(fit, { width: fit.room, room: fit.room, outside: 0 });
      await app.driver.executeScript(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); document.querySelector('.cdk-overlay-backdrop')?.click();`);
      await waitForValue(app.driver, `return document.querySelector('mat-dialog-container') ? null : true;`, Boolean, 'the dialog closed');
    });
  });

  test('the radio channel plays in the audio player; next switches to video', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await click(app.driver, '.all-channels .channel-row', '6. Radio Tone');
      await waitForValue(app.driver, `return !!document.querySelector('app-audio-player');`, Boolean, 'the audio player');
      await waitForPlayback(app.driver, 'audio', 'Radio Tone');
      await pageShot(app.driver, 'live-tv-radio-1280');
      await click(app.driver, 'app-audio-player button.next', null);
      await waitForValue(app.driver, `return document.querySelector('app-toolbar .channel-name')?.textContent.trim();`, (n) => n === 'Music Box', 'the next channel');
      const playing = await waitForPlayback(app.driver, 'video', 'Music Box');
      assert.match(playing.src, /clip30\.mp4\?n=3$/);
      assert.equal(await app.driver.executeScript(`return !!document.querySelector('app-audio-player');`), false);
    });
  });

  test('at 599 px the player stands above the channel drawer', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      const rect = await app.driver.manage().window().getRect();
      await app.driver.manage().window().setRect({ width: 599, height: 800 });
      try {
        const layout = await waitForValue(
          app.driver,
          `if (innerWidth > 599) return null;
           const main = document.querySelector('mat-drawer-content').getBoundingClientRect();
           const drawer = document.querySelector('.left-drawer').getBoundingClientRect();
           const menu = getComputedStyle(document.querySelector('app-toolbar .drawer-button')).display;
           return { mainTop: main.top, mainHeight: main.height, drawerTop: drawer.top, drawerWidth: drawer.width, width: innerWidth, height: innerHeight, menu };`,
          Boolean,
          'the narrow layout',
        );
        assert.equal(layout.mainTop, 0);
        assert.ok(Math.abs(layout.mainHeight - layout.height / 2) <= 1, JSON.stringify(layout));
        assert.ok(layout.drawerTop >= layout.mainHeight - 1, JSON.stringify(layout));
        assert.equal(layout.drawerWidth, layout.width);
        assert.equal(layout.menu, 'none');
        await pageShot(app.driver, 'live-tv-599');
      } finally {
        await app.driver.manage().window().setRect({ width: rect.width, height: rect.height });
        await waitForValue(app.driver, 'return innerWidth;', (w) => w > 599, 'the wide window again');
      }
    });
  });

  test('an address opened after a stored playlist is the playlist shown: its own title, no star into the stored one', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      assert.equal(await app.driver.executeScript(`return document.querySelector('app-sidebar .name').textContent.trim();`), TITLE);
      await go(app.driver, `/playlists?url=${encodeURIComponent(`${media.url}/list.m3u`)}`);
      // The stored playlist's rows have the same names: the page of the address is known by its
      // sidebar first. The file names no title; the stored playlist's is not taken in its place.
      await settles(() => texts(app.driver, 'app-sidebar .title-block > div'), ['Untitled playlist', `${ENTRIES.length} Canais`], 'the sidebar of the address');
      await settles(() => texts(app.driver, '.all-channels .label'), ENTRIES.map(([name], i) => `${i + 1}. ${name}`), 'the channels read from the address');
      // The channel still playing stays on, but nothing of this list can be starred into another playlist.
      assert.deepEqual(await texts(app.driver, 'app-toolbar .channel-name'), ['Music Box']);
      assert.equal(await app.driver.executeScript(`return document.querySelectorAll('app-toolbar .favorite-button').length;`), 0);
      await pageShot(app.driver, 'live-tv-address-after-card');
    });
  });

  test('after a restart the favourites tab lists the starred channel', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await app.close();
      app = await launch(profile);
      await waitForApp(app.driver);
      await wide(app.driver);
      await openFromCard(app.driver);
      await openTab(app.driver, 2);
      const favorites = await waitForValue(app.driver, `return [...document.querySelectorAll('#favorites-list .label')].map((e) => e.textContent.trim());`,
        (f) => f.length > 0, 'the favourites');
      assert.deepEqual(favorites, ['1. Sport Ten']);
      await pageShot(app.driver, 'live-tv-favorites-1280');
    });
  });
});

describe('M3U favourites and groups tabs in the real window, 120 favourites, groups of 50', () => {
  const MANY = 'Many Favourites';
  const COUNT = 150;
  const FAVORITES = 120;
  const name = (k) => `Canal ${String(k).padStart(3, '0')}`;
  let app;
  let profile;
  let stored;
  /** The favourites in their stored order, channels 119 down to 0: row n shows Canal 120 - n. */
  let ids;

  // Each row drawn: label, handle, star, and whether it lies inside the list's box and the window.
  const ROWS = `const box = document.querySelector('#favorites-list').getBoundingClientRect();
    return [...document.querySelectorAll('#favorites-list app-channel-list-item')].map((row) => ({
      label: row.querySelector('.label').textContent.trim(),
      handle: !!row.querySelector('.drag-handle'),
      star: !!row.querySelector('.favorite-button'),
      shown: row.getBoundingClientRect().top >= box.top - 1 && row.getBoundingClientRect().bottom <= Math.min(box.bottom, innerHeight) + 1,
    }));`;
  const rows = () => app.driver.executeScript(ROWS);
  const scrollTo = (top) => app.driver.executeScript(`document.querySelector('#favorites-list').scrollTop = arguments[0];`, top);
  const shownLabels = async () => (await rows()).filter((row) => row.shown).map((row) => row.label);
  const storedFavorites = () =>
    app.driver.executeAsyncScript(
      `const [id, done] = arguments;
       const open = indexedDB.open('Corvane');
       open.onsuccess = () => {
         const get = open.result.transaction('playlists').objectStore('playlists').get(id);
         get.onsuccess = () => (open.result.close(), done(get.result.favorites));
       };`,
      stored._id,
    );

  /** Drags the row labelled `from` by its handle onto the row labelled `onto`, as a person with a mouse would. */
  async function drag(from, onto) {
    const find = (label) =>
      app.driver.executeScript(
        `return [...document.querySelectorAll('#favorites-list app-channel-list-item')].find((row) => row.querySelector('.label').textContent.trim() === arguments[0]) ?? null;`,
        label,
      );
    const source = await find(from);
    const target = await find(onto);
    assert.ok(source && target, `rows ${from} and ${onto} drawn`);
    // Points fixed before the drag: the rows passed over move aside while it goes on.
    const grip = await (await source.findElement({ css: '.drag-handle' })).getRect();
    const goal = await target.getRect();
    const x = Math.round(grip.x + grip.width / 2);
    const y = Math.round(grip.y + grip.height / 2);
    const step = goal.y > grip.y ? 1 : -1;
    const end = Math.round(goal.y + goal.height / 2 + step * 10);
    await app.driver
      .actions()
      .move({ origin: Origin.VIEWPORT, x, y })
      .press()
      .move({ origin: Origin.VIEWPORT, x, y: y + step * 8, duration: 100 })
      .move({ origin: Origin.VIEWPORT, x, y: end, duration: 300 })
      .move({ origin: Origin.VIEWPORT, x, y: end + step * 2, duration: 100 })
      .release()
      .perform();
  }

  before(async () => {
    stored = m3uRecord(MANY, Array.from({ length: COUNT }, (_, k) => ({ name: name(k), group: `Grupo ${k % 3}`, url: `http://127.0.0.1:9/none${k}.ts` })));
    ids = stored.playlist.items.slice(0, FAVORITES).map((item) => item.id).reverse();
    stored.favorites = [...ids];
    ({ app, profile } = await launchWith(stored));
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
    ),
  );

  test('draws a row for every favourite in their order, each with handle and star, down to the last', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await openFromCard(app.driver, MANY, COUNT);
      await openTab(app.driver, 2);
      const first = await waitForValue(app.driver, ROWS, (r) => r.some((row) => row.shown), 'the favourites drawn');
      assert.equal(first.length, FAVORITES, 'one row for each favourite');
      assert.deepEqual(first.slice(0, 3).map((row) => row.label), ['1. Canal 119', '2. Canal 118', '3. Canal 117']);
      assert.ok(first.every((row) => row.handle && row.star), JSON.stringify(first));
      await paintedShot(app.driver, 'live-tv-favorites-many-1280');

      await scrollTo(1e6);
      const end = await waitForValue(app.driver, ROWS, (r) => r.some((row) => row.shown && row.label === '120. Canal 000'), 'the last favourite in view');
      const last = end.find((row) => row.label === '120. Canal 000');
      assert.ok(last.handle && last.star);
      await paintedShot(app.driver, 'live-tv-favorites-many-end-1280');
    });
  });

  test('a row dragged by its handle goes where it is dropped, at the top and scrolled; the order is stored', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await scrollTo(0);
      await waitForValue(app.driver, ROWS, (r) => r.some((row) => row.shown && row.label === '1. Canal 119'), 'the top again');
      await drag('1. Canal 119', '3. Canal 117');
      const moved = [ids[1], ids[2], ids[0], ...ids.slice(3)];
      await settles(storedFavorites, moved, 'the stored order after the first drop');
      assert.deepEqual((await shownLabels()).slice(0, 3), ['1. Canal 118', '2. Canal 117', '3. Canal 119']);

      // Scrolled by fifty rows: the rows it moves must be those under the pointer.
      await scrollTo(50 * 50);
      await waitForValue(app.driver, ROWS, (r) => r.some((row) => row.shown && row.label === '52. Canal 068'), 'row 52 in view');
      await drag('53. Canal 067', '52. Canal 068');
      const again = [...moved];
      [again[51], again[52]] = [again[52], again[51]];
      await settles(storedFavorites, again, 'the stored order after the drop in the scrolled list');
      const labels = await shownLabels();
      assert.ok(labels.includes('52. Canal 067') && labels.includes('53. Canal 068'), JSON.stringify(labels));
      ids = again;
    });
  });

  test('the star removes its favourite without choosing the row; the rows after it move up a number', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      const star = await app.driver.executeScript(
        `return [...document.querySelectorAll('#favorites-list app-channel-list-item')].find((row) => row.querySelector('.label').textContent.trim() === '55. Canal 065')?.querySelector('.favorite-button') ?? null;`,
      );
      assert.ok(star, 'row 55 drawn');
      await star.click();
      await settles(storedFavorites, ids.filter((id) => id !== ids[54]), 'the stored favourites without row 55');
      await waitForValue(app.driver, ROWS, (r) => r.some((row) => row.label === '55. Canal 064'), 'row 55 now the next channel');
      const labels = (await rows()).map((row) => row.label);
      assert.ok(!labels.some((label) => label.endsWith('Canal 065')), JSON.stringify(labels));
      assert.equal(await app.driver.executeScript(`return document.querySelectorAll('#favorites-list .channel-row.selected').length;`), 0);
      await paintedShot(app.driver, 'live-tv-favorites-removed-1280');
    });
  });

  test('an open group of 50 has every row in the page; its last is scrolled into view by the list and chosen', async (t) => {
    await captureOnFailure('live-tv', t, async () => {
      await openTab(app.driver, 1);
      await waitForValue(app.driver, `return [...document.querySelectorAll('mat-panel-title')].map((e) => e.textContent.trim()).join();`,
        (p) => p === 'Grupo 0 (50),Grupo 1 (50),Grupo 2 (50)', 'the group panels');
      assert.equal(await click(app.driver, 'mat-expansion-panel-header', 'Grupo 1 (50)'), true);
      // Grupo 1 holds every third channel from Canal 001 up.
      const wanted = Array.from({ length: 50 }, (_, k) => `${k + 1}. ${name(3 * k + 1)}`);
      const labels = await waitForValue(app.driver, `return [...document.querySelectorAll('.groups-list .label')].map((e) => e.textContent.trim());`,
        (r) => r.length >= wanted.length, 'the rows of Grupo 1');
      assert.deepEqual(labels, wanted);
      // The panel grows open over an animation; the list has its full length only at its end.
      await waitForValue(app.driver,
        `const panel = document.querySelectorAll('.groups-list mat-expansion-panel')[1];
         const header = panel.querySelector('mat-expansion-panel-header');
         const body = panel.querySelector('.mat-expansion-panel-body');
         return Math.abs(panel.getBoundingClientRect().height - header.offsetHeight - body.offsetHeight) <= 1;`,
        Boolean, 'Grupo 1 open at its full height');

      // The list itself scrolls the last row to its bottom edge, which is the window's; nothing inside the panel scrolls.
      const LAST = `const list = document.querySelector('.groups-list');
        const row = [...list.querySelectorAll('app-channel-list-item')].find((r) => r.querySelector('.label').textContent.trim() === '50. Canal 148');
        const box = list.getBoundingClientRect();
        const at = row.getBoundingClientRect();
        const x = Math.round(at.left + at.width / 2);
        const y = Math.round(at.top + at.height / 2);
        return { scrollTop: Math.round(list.scrollTop), shown: at.top >= box.top - 1 && at.bottom <= Math.min(box.bottom, innerHeight) + 1, hit: row.contains(document.elementFromPoint(x, y)), x, y };`;
      const before = await app.driver.executeScript(LAST);
      assert.equal(before.shown, false, 'the last row starts below the list\'s edge');
      await app.driver.executeScript(
        `const list = document.querySelector('.groups-list');
         const row = [...list.querySelectorAll('app-channel-list-item')].at(-1);
         list.scrollTop += row.getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;`,
      );
      const last = await waitForValue(app.driver, LAST, (r) => r.shown && r.hit, 'the last row of Grupo 1 in view');
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: last.x, y: last.y }).click().perform();
      await waitForValue(app.driver, `return document.querySelector('app-toolbar .channel-name')?.textContent.trim();`, (n) => n === 'Canal 148', 'the chosen channel');
      assert.deepEqual(await texts(app.driver, '.groups-list .channel-row.selected .label'), ['50. Canal 148']);
      assert.equal((await app.driver.executeScript(LAST)).scrollTop, last.scrollTop, 'the list stays where it was scrolled');
      // Off the row, whose label runs as a marquee under the pointer.
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 800, y: 450 }).perform();
      await paintedShot(app.driver, 'live-tv-group-end-1280');
    });
  });
});

describe('M3U live-TV page in chromium', () => {
  let media;
  let files;
  let edition;
  let browser;
  const parsed = [];

  before(async () => {
    media = await startMediaServer();
    files = await startStaticServer();
    // The companion backend's "/api/parse" answers the record it reads from the address.
    edition = await listenLoopback(createServer(async (request, response) => {
      const url = new URL(request.url ?? '/', 'http://127.0.0.1');
      if (url.pathname === '/api/parse') {
        parsed.push(url.searchParams.get('url'));
        response.writeHead(200, { 'Content-Type': 'application/json' });
        return response.end(JSON.stringify(record(media.url)));
      }
      const upstream = await fetch(files.url + request.url, { headers: { accept: request.headers.accept ?? '*/*' } });
      response.writeHead(upstream.status, { 'Content-Type': upstream.headers.get('content-type') ?? 'application/octet-stream' });
      response.end(Buffer.from(await upstream.arrayBuffer()));
    }));
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => edition?.close(),
      () => files?.close(),
      () => media?.close(),
    ),
  );

  test('the playlist comes through the backend, HLS plays through hls.js, Ctrl+F focuses the search', async () => {
    const page = browser.page ?? (await browser.context.newPage());
    const address = `${media.url}/list.m3u`;
    await page.goto(`${edition.url}/playlists?url=${encodeURIComponent(address)}`);
    await page.waitForFunction(() => document.querySelectorAll('.all-channels .label').length === 7, null, { timeout: 30_000 });
    assert.deepEqual(parsed, [address]);

    await page.locator('.all-channels .channel-row', { hasText: '2. Sport Nine' }).click();
    const playing = await page.waitForFunction(
      () => {
        const video = document.querySelector('mat-drawer-content video');
        return video && video.currentTime > 1.2 ? { src: video.currentSrc || video.src, t: video.currentTime } : null;
      },
      null,
      { timeout: 30_000 },
    );
    // hls.js feeds the element through media-source buffers: its address is a blob.
    assert.match((await playing.jsonValue()).src, /^blob:/);

    await page.locator('mat-drawer-content').click({ position: { x: 5, y: 5 } }).catch(() => undefined);
    await page.keyboard.press('Control+f');
    await page.waitForFunction(() => document.activeElement?.matches('app-channel-list-container input[type=search]'), null, { timeout: 5_000 });
    await page.screenshot({ path: new URL('../out/live-tv-chromium-1280.png', import.meta.url).pathname });
  });
});
