// Which engine plays what. A fresh profile opens an M3U channel on the live-TV page: the engine
// that plays it is the one the settings page shows, in the real window and in the browser edition
// in chromium (start-up stores the theme alone, so the page and the settings page must take the
// same default for the player). A live MPEG-TS channel (stream format "ts") plays in VideoJs as it
// does in the other engines.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { goTo } from '../lib/library.mjs';
import { CHECK_STATE, keepsPlaying, startLiveHls } from '../lib/live-hls.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { m3uRecord, putPlaylists, settingsInPage, storedSettings, storePlaylistsInPage } from '../lib/page-storage.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { closeAll } from '../lib/teardown.mjs';
import { waitFor, waitUntil } from '../lib/wait.mjs';

after(() => stopDisplay());

// Mesa's llvmpipe under Xvfb: without its rasterizer threads (see xtream-players.test.mjs).
const ENV = { LP_NUM_THREADS: '0' };
const CHANNEL = 'Canal Um';
/** The settings page's label of each embedded player, and the element that plays it on the live-TV page. */
const PLAYER_ELEMENTS = { ArtPlayer: 'app-art-player', 'VideoJs Player': 'app-vjs-player', 'HTML5 Video Player': 'app-html-video-player' };
/** The record start-up stores on a first start. */
const FIRST_START = { theme: 'DARK_THEME' };

/** Page script: the player element shown in the live-TV page's main area, once its media element plays. */
const SHOWN_PLAYER = `
  const main = document.querySelector('mat-drawer-content');
  const media = main?.querySelector('video');
  const host = media?.closest('app-art-player, app-vjs-player, app-html-video-player, app-d-player');
  return host && media.currentTime > 0.2 ? host.tagName.toLowerCase() : null;`;
const CLICK_CHANNEL = `
  const row = [...document.querySelectorAll('.all-channels .channel-row')].find((e) => e.textContent.trim() === '1. ${CHANNEL}');
  if (row) row.click();
  return !!row;`;
const PLAYER_LABEL = `return document.querySelector('app-settings .player-select')?.textContent.replace(/\\s+/g, ' ').trim() || null;`;

let media;
let live;
before(async () => {
  [media, live] = await Promise.all([startMediaServer(), startLiveHls()]);
});
after(() => closeAll(() => media?.close(), () => live?.close()));

const record = () => m3uRecord('Lista Nova', [{ name: CHANNEL, url: `${media.url}/clip30.mp4` }]);

describe('the player a fresh profile plays M3U live TV in', () => {
  test('in the window: the engine on the live-TV page is the one the settings page shows', async (t) => {
    const profile = makeProfile();
    let app;
    try {
      app = await launch(profile, ENV);
      await captureOnFailure('fresh-profile-player', t, async () => {
        const { driver } = app;
        await waitForApp(driver);
        await driver.wait(async () => (await storedSettings(driver)) !== undefined, 15_000, 'start-up stored no settings record');
        assert.deepEqual(await storedSettings(driver), FIRST_START);
        const playlist = record();
        assert.equal(await putPlaylists(driver, [playlist]), 'ok');

        await goTo(driver, `/playlists/${playlist._id}`);
        await waitFor(driver, CLICK_CHANNEL, Boolean, 'the channel row', 30_000);
        const element = await waitFor(driver, SHOWN_PLAYER, Boolean, 'a player playing the channel', 40_000);
        await paintedShot(driver, 'fresh-profile-player-live-tv');

        await goTo(driver, '/settings');
        const label = await waitFor(driver, PLAYER_LABEL, Boolean, 'the settings page\'s player');
        await paintedShot(driver, 'fresh-profile-player-settings');
        assert.equal(element, PLAYER_ELEMENTS[label], `the live-TV page plays in ${element}, the settings page shows ${label}`);
        assert.equal(label, 'ArtPlayer');
      });
    } finally {
      await closeAll(() => app?.close(), () => removeDir(profile));
    }
  });

  test('in chromium: the engine on the live-TV page is the one the settings page shows', async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    const files = await startStaticServer(WEB_DIST);
    const browser = await launchBrowser();
    try {
      const { page } = browser;
      // The maker's online service is not reachable from here; answer its version check.
      await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
      await page.goto(`${files.url}/`, { waitUntil: 'load' });
      await waitUntil(async () => (await page.evaluate(settingsInPage)) !== undefined, 'start-up to store its settings record', 15_000);
      assert.deepEqual(await page.evaluate(settingsInPage), FIRST_START);
      const playlist = record();
      await storePlaylistsInPage(page, [playlist]);

      await page.goto(`${files.url}/playlists/${playlist._id}`, { waitUntil: 'load' });
      await page.waitForFunction(new Function(CLICK_CHANNEL), null, { timeout: 30_000 });
      const element = await (await page.waitForFunction(new Function(SHOWN_PLAYER), null, { timeout: 40_000 })).jsonValue();
      mkdirSync(path.join(E2E_ROOT, 'out'), { recursive: true });
      await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'fresh-profile-player-browser.png') });

      await page.goto(`${files.url}/settings`, { waitUntil: 'load' });
      const label = await (await page.waitForFunction(new Function(PLAYER_LABEL), null, { timeout: 20_000 })).jsonValue();
      assert.equal(element, PLAYER_ELEMENTS[label], `the live-TV page plays in ${element}, the settings page shows ${label}`);
      assert.equal(label, 'ArtPlayer');
    } finally {
      await closeAll(() => browser.close(), () => files.close());
    }
  });
});

describe('a live MPEG-TS channel in the window', () => {
  test('plays in VideoJs as in ArtPlayer and the HTML5 player', async (t) => {
    const profile = makeProfile();
    let app;
    try {
      app = await launch(profile, ENV);
      await captureOnFailure('player-choice', t, async () => {
        const { driver } = app;
        await waitForApp(driver);
        const answers = await driver.executeScript(`const v = document.createElement('video');
          return Object.fromEntries(['video/mp2t', 'video/mp4'].map((type) => [type, v.canPlayType(type)]));`);
        t.diagnostic(`the element's answers: ${JSON.stringify(answers)}`);
        for (const element of ['vjs', 'art', 'html5']) {
          await goTo(driver, '/');
          await waitFor(driver, `return !document.querySelector('app-player-check') && !!document.querySelector('app-home');`, Boolean, 'the library');
          // One progressive MPEG-TS answer that the server keeps open for the whole step.
          const url = `${live.url}/ts/back/3600/mpegts-${element}/live.ts`;
          await goTo(driver, `/__player-check?${new URLSearchParams({ element, url })}`);
          await waitFor(driver, `return document.querySelector('app-player-check')?.dataset.ready;`, (r) => r === 'true', 'the check page');
          await keepsPlaying(() => driver.executeScript(CHECK_STATE), `the live MPEG-TS channel in ${element}`, 8);
          assert.ok(live.requests.some((r) => r.includes(`/mpegts-${element}/`)), `${element} asked for the channel`);
          await paintedShot(driver, `player-choice-mpegts-${element}`);
        }
      });
    } finally {
      await closeAll(() => app?.close(), () => removeDir(profile));
    }
  });
});
