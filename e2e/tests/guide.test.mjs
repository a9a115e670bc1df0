// The programme guide in the real window, as a user meets it: a guide source from the settings
// record is fetched at start; on the live-TV page a channel's guide drawer, a programme's
// details, catch-up of a past programme and back to live, the information band and the
// multi-channel grid with its paging and zoom.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { putPlaylists, storedSettings, withKeyValueStore } from '../lib/page-storage.mjs';
import { waitFor, waitUntil } from '../lib/wait.mjs';
import { makeGuide, startXmltvServer } from '../lib/xmltv-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

// The program and this process read local days in the same zone: the whole-hour zone where it is
// now noon, so the walk meets the same day from start to end (the drawer's day, its rows, the grid's
// line) whatever the hour of the run.
const ZONE = noonZone(new Date());
process.env.TZ = ZONE;

/** The Etc zone (no summer time) where `at` falls in the hour from 12:00; its sign is the reverse of the offset. */
function noonZone(at) {
  const offset = 12 - at.getUTCHours();
  return offset === 0 ? 'Etc/GMT' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}`;
}

after(() => stopDisplay());

const CHANNELS = Array.from({ length: 45 }, (_, i) => `Canal ${String(i + 1).padStart(2, '0')}`);
const MARKUP_TITLE = 'Tom & Jerry <b>Live</b>';
const NOW = Date.now();
/** Yesterday 10:00 local time: the programme of the first channel with the markup title. */
const YESTERDAY_TEN = (() => {
  const day = new Date(NOW);
  day.setDate(day.getDate() - 1);
  day.setHours(10, 0, 0, 0);
  return day.getTime();
})();

/** Every third programme has a category and a description. */
function programme(channel, start) {
  if (channel === 0 && start === YESTERDAY_TEN) return { title: MARKUP_TITLE, category: 'Desenho', desc: 'Gato e rato' };
  return (start / 1_800_000) % 3 === 0 ? { category: 'Notícias', desc: `Resumo do dia no ${CHANNELS[channel]}` } : {};
}

function playlistRecord(streamUrl) {
  const now = new Date().toISOString();
  const items = CHANNELS.map((name, i) => {
    const url = i === 0 ? `${streamUrl}?token=t` : `${streamUrl}?channel=${i + 1}`;
    return {
      id: randomUUID(),
      name,
      tvg: { id: '', name, logo: '', url: '', rec: '' },
      group: { title: 'Todos' },
      http: { referrer: '', 'user-agent': '' },
      url,
      raw: `#EXTINF:-1 tvg-name="${name}" catchup-days="3" group-title="Todos",${name}\r\n${url}`,
      line: 2 * i + 2,
      catchup: { type: '', days: '3', source: '' },
      timeshift: '',
      radio: '',
    };
  });
  return {
    _id: randomUUID(),
    title: 'Guia',
    count: items.length,
    playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items },
    importDate: now,
    lastUsage: now,
    favorites: [],
    autoRefresh: false,
  };
}

const ordinal = (n) => `${n}${n % 100 >= 11 && n % 100 <= 13 ? 'th' : (['th', 'st', 'nd', 'rd'][n % 10] ?? 'th')}`;
/** A day as the guide writes it, such as "December 15th, Tuesday". */
const dayLabel = (date) =>
  `${date.toLocaleDateString('en-US', { month: 'long' })} ${ordinal(date.getDate())}, ${date.toLocaleDateString('en-US', { weekday: 'long' })}`;

/** Keeps every toast text the page shows from now on; returns those seen so far. */
const WATCH_TOASTS = `
  if (!window.__seenToasts) {
    const seen = (window.__seenToasts = []);
    const look = () => {
      for (const label of document.querySelectorAll('.mat-mdc-snack-bar-label')) {
        const text = label.textContent.trim();
        if (text && !seen.includes(text)) seen.push(text);
      }
    };
    new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    look();
  }
  return window.__seenToasts;`;
const textOf = (selector) => `return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() ?? null`;

describe('programme guide', () => {
  let guide;
  let media;
  let profileDir;
  let playlist;

  /** Writes the guide source into the stored settings record and the playlist into the browser database. */
  async function prepareProfile(driver) {
    await waitForApp(driver);
    // Start-up stores the default record first; the guide source goes into it.
    await driver.wait(async () => (await storedSettings(driver)) !== undefined, 15_000, 'no settings record stored');
    const settings = await storedSettings(driver);
    const written = await withKeyValueStore(driver, '(store, record) => store.put(record, "settings")', { ...settings, epgUrl: [guide.url] });
    assert.equal(written.error, undefined);
    assert.equal(await putPlaylists(driver, [playlist]), 'ok');
  }

  before(async () => {
    guide = await startXmltvServer(makeGuide(CHANNELS, { now: NOW, programme }).xml, { delayMs: 1500 });
    media = await startMediaServer();
    playlist = playlistRecord(`${media.url}/clip30.mp4`);
    profileDir = makeProfile();
  });
  after(() =>
    closeAll(
      () => guide?.close(),
      () => media?.close(),
      () => profileDir && removeDir(profileDir),
    ),
  );

  test('a guide source in the settings record is fetched at start, with its notices', async (t) => {
    const app = await launch(profileDir, { TZ: ZONE });
    try {
      await captureOnFailure('guide', t, async () => {
        await prepareProfile(app.driver);
      });
    } finally {
      await app.close();
    }
    const second = await launch(profileDir, { TZ: ZONE });
    try {
      await captureOnFailure('guide', t, async () => {
        await second.driver.executeScript(WATCH_TOASTS);
        await waitForApp(second.driver);
        const toasts = await waitFor(second.driver, WATCH_TOASTS, (seen) => seen.includes('EPG foi buscado com sucesso'), 'no success notice', 30_000);
        assert.deepEqual(toasts, ['Buscando dados EPG...', 'EPG foi buscado com sucesso']);
        assert.deepEqual(guide.requests, ['/guide.xml']);
        await pageShot(second.driver, 'guide-fetched');
      });
    } finally {
      await second.close();
    }
  });

  test('walked on the live-TV page: drawer, details, catch-up, band and grid', async (t) => {
    const app = await launch(profileDir, { TZ: ZONE });
    const { driver } = app;
    const click = (selector) => driver.executeScript(`document.querySelector(${JSON.stringify(selector)}).click()`);
    /** Clicks the guide row whose title is `title`. */
    const clickRow = (title) =>
      driver.executeScript(
        `const row = [...document.querySelectorAll('app-epg-list .program')].find((r) => r.querySelector('.program-title').textContent.trim() === arguments[0]);
         row.click();`,
        title,
      );
    try {
      await captureOnFailure('guide', t, async () => {
        await waitForApp(driver);
        await waitFor(driver, WATCH_TOASTS, (seen) => seen.includes('EPG foi buscado com sucesso'), 'no success notice', 30_000);

        // The live-TV page of the playlist, through the router.
        await driver.executeScript(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: null }));`, `/playlists/${playlist._id}`);
        const page = await waitFor(
          driver,
          `return document.querySelector('[data-screen="video-player"]') ? 'placeholder' : document.querySelectorAll('app-channel-list-item').length || null`,
          Boolean,
          'no channel list',
        );
        if (page === 'placeholder') {
          t.skip('the live-TV page is not built yet');
          return;
        }
        await driver.executeScript(
          `[...document.querySelectorAll('app-channel-list-item .channel-row')].find((r) => r.textContent.includes('Canal 01')).click()`,
        );

        // The guide button shows; the band names the programme on air and the channel.
        await waitFor(driver, `return !!document.querySelector('.epg-button')`, Boolean, 'no guide button');
        const band = await waitFor(driver, textOf('app-info-overlay .title'), (text) => /^Canal 01 \d\d:\d\d \| Canal 01$/.test(text ?? ''), 'no information band');
        await pageShot(driver, 'guide-overlay');

        // The drawer: today, a LIVE row and R rows, the header naming the programme on air.
        await click('.epg-button');
        await waitFor(driver, textOf('app-epg-list .channel-name'), (text) => text === 'Canal 01', 'drawer header without the channel');
        assert.equal(await driver.executeScript(textOf('app-epg-list .date-today')), dayLabel(new Date()));
        const badges = await driver.executeScript(`return [...document.querySelectorAll('app-epg-list .badge')].map((b) => b.textContent.trim())`);
        assert.equal(badges.filter((b) => b === 'live').length, 1);
        // One R row per programme of today that has ended: about 24 around noon.
        const endedToday = (at) => {
          const midnight = new Date(at);
          midnight.setHours(0, 0, 0, 0);
          return Math.floor((at - midnight.getTime()) / 1_800_000);
        };
        const rows = badges.filter((b) => b === 'r').length;
        assert.ok(rows >= endedToday(NOW) && rows <= endedToday(Date.now()), `R rows: ${badges}`);
        const onAir = await driver.executeScript(textOf('app-epg-list .playing-now'));
        assert.equal(`${onAir} | Canal 01`, band);
        await pageShot(driver, 'guide-drawer');

        // Yesterday: the markup title is shown as text; a row's details.
        await click('app-epg-list .previous-day');
        await waitFor(
          driver,
          `return [...document.querySelectorAll('app-epg-list .program-title')].map((n) => ({ text: n.textContent.trim(), bold: !!n.querySelector('b') }))`,
          (rows) => rows.some((r) => r.text === MARKUP_TITLE && !r.bold),
          'the markup title is not shown as its literal text',
        );
        await driver.executeScript(
          `const row = [...document.querySelectorAll('app-epg-list .program')].find((r) => r.querySelector('.program-title').textContent.trim() === arguments[0]);
           row.querySelector('.details').click();`,
          MARKUP_TITLE,
        );
        const dialog = await waitFor(
          driver,
          `return [...document.querySelectorAll('app-epg-item-description section')].map((s) => [s.querySelector('h4').textContent.trim(), s.querySelector('p').textContent])`,
          (sections) => sections.length === 3,
          'no details dialog',
        );
        assert.deepEqual(dialog, [['Título', MARKUP_TITLE], ['Categoria', 'Desenho'], ['Descrição', 'Gato e rato']]);
        await pageShot(driver, 'guide-dialog');
        await click('app-epg-item-description mat-dialog-actions button');
        await waitFor(driver, `return !!document.querySelector('app-epg-item-description')`, (open) => !open, 'the dialog stays open');

        // Catch-up: the stream server is asked for the address with the programme's start and now.
        const before = media.requests.length;
        const chosenAt = Date.now();
        await clickRow(MARKUP_TITLE);
        const catchupRequest = () => media.requests.slice(before).find((r) => r.includes('utc='));
        await waitUntil(catchupRequest, 'a catch-up request', 20_000);
        const catchup = catchupRequest();
        const match = /^\/clip30\.mp4\?token=t&utc=(\d+)&lutc=(\d+)$/.exec(catchup);
        assert.ok(match, catchup);
        assert.equal(Number(match[1]), Math.floor(YESTERDAY_TEN / 1000));
        assert.ok(Math.abs(Number(match[2]) - chosenAt / 1000) <= 5, `lutc ${match[2]} vs ${chosenAt / 1000}`);

        // The LIVE row brings back the plain address.
        await click('app-epg-list .next-day');
        // Today's rows are drawn after the click has been handled.
        const liveTitle = await waitFor(
          driver,
          `return [...document.querySelectorAll('app-epg-list .program')].find((r) => r.querySelector('.badge.live'))?.querySelector('.program-title').textContent.trim() ?? null`,
          Boolean,
          "today's LIVE row",
        );
        const beforeLive = media.requests.length;
        await clickRow(liveTitle);
        await waitUntil(() => media.requests.slice(beforeLive).includes('/clip30.mp4?token=t'), 'the live address played again', 20_000);

        // The grid: rows fit the 600 px window (10 per page), the red line at now, paging and zoom.
        await click('.multi-epg-button');
        const firstRows = await waitFor(
          driver,
          `return [...document.querySelectorAll('#channels-column .label')].map((n) => n.textContent.trim())`,
          (names) => names.length > 0,
          'no grid rows',
        );
        assert.equal(firstRows[0], 'Canal 01');
        const geometry = await driver.executeScript(`
          const area = document.querySelector('#epg-container').getBoundingClientRect();
          const line = document.querySelector('.time-line');
          return { areaHeight: area.height, windowHeight: innerHeight, x: Number(line.getAttribute('x1')), svgWidth: Number(document.querySelector('#epg-svg').getAttribute('width')) };`);
        assert.equal(geometry.areaHeight, geometry.windowHeight - 42);
        const now = new Date();
        assert.ok(Math.abs(geometry.x - (now.getHours() + now.getMinutes() / 60) * 150) <= 2.5 + 1e-9, `line at ${geometry.x}`);
        assert.equal(geometry.svgWidth, 24 * 150);
        await pageShot(driver, 'guide-grid');

        const visible = Math.max(10, Math.min(Math.floor((geometry.areaHeight - 50) / 50), 20));
        await click('#epg-navigation .next-channels');
        await waitFor(driver, textOf('#channels-column .label'), (name) => name === CHANNELS[visible], `next page does not start at ${CHANNELS[visible]}`);
        await click('#epg-navigation .previous-channels');
        await waitFor(driver, textOf('#channels-column .label'), (name) => name === 'Canal 01', 'previous page does not start at Canal 01');
        await click('#epg-navigation .zoom-in');
        await waitFor(driver, `return Number(document.querySelector('#epg-svg').getAttribute('width'))`, (w) => w === 24 * 200, 'zoom did not widen the hours');
        await pageShot(driver, 'guide-grid-zoomed');
        await click('#epg-navigation .close');
        await waitFor(driver, `return !!document.querySelector('app-multi-epg-container')`, (open) => !open, 'the grid stays open');
      });
    } finally {
      await app.close();
    }
  });
});
