// An engine the player leaves leaves nothing reachable: in the real window each embedded engine is
// zapped 30 times on the check page (MP4 and HLS in turn, each zap once the new source plays), and
// after a collection no video element but the one on screen may still be alive. WebKit gives the
// page no way to force a collection: the page holds each video element it saw through a WeakRef and
// allocates until an old object it let go has been collected (a young collection frees no old element).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { goTo } from '../lib/library.mjs';
import { OLD_ALIVE, TRACK_VIDEOS } from '../lib/live-elements.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { closeAll } from '../lib/teardown.mjs';
import { waitFor, waitUntil } from '../lib/wait.mjs';

after(() => stopDisplay());

// Mesa's llvmpipe under Xvfb: without its rasterizer threads (see xtream-players.test.mjs).
const ENV = { LP_NUM_THREADS: '0' };
const ZAPS = 30;
const ENGINES = ['art', 'html5', 'vjs', 'dplayer'];

const PLAYING = `
  const m = document.querySelector('app-player-check video');
  return m && { src: m.currentSrc, t: m.currentTime, paused: m.paused };`;

describe('engines the player leaves', () => {
  let media;
  let app;
  let profile;

  before(async () => {
    media = await startMediaServer();
    profile = makeProfile();
    app = await launch(profile, ENV);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => media?.close(),
      () => profile && removeDir(profile),
    ),
  );

  for (const element of ENGINES) {
    test(`${element}: after ${ZAPS} zaps no old video element is alive once collected`, async (t) => {
      await captureOnFailure('player-memory', t, async () => {
        const { driver } = app;
        await goTo(driver, '/');
        await waitFor(driver, `return !document.querySelector('app-player-check') && !!document.querySelector('app-home');`, Boolean, 'the library');
        await driver.executeScript(TRACK_VIDEOS);
        // MP4 and HLS in turn; the query makes each address new.
        const address = (n) => `${media.url}/${n % 2 ? 'hls30/index.m3u8' : 'clip30.mp4'}?zap=${element}-${n}`;
        await goTo(driver, `/__player-check?${new URLSearchParams({ element, url: address(0) })}`);
        for (let n = 0; n <= ZAPS; n++) {
          if (n > 0) {
            await driver.executeScript(`const query = new URLSearchParams(location.search); query.set('url', arguments[0]);
              history.pushState({}, '', location.pathname + '?' + query); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`, address(n));
          }
          // HLS plays from a media-source blob: count a new source by its position starting afresh.
          await waitFor(driver, PLAYING, (s) => s && s.t > 0.2 && !s.paused && (s.src.startsWith('blob:') || s.src.endsWith(`zap=${element}-${n}`)), `${element}: zap ${n} plays`, 30_000);
        }
        await screenshot(`player-memory-${element}`);
        let last;
        try {
          await waitUntil(async () => (last = await driver.executeAsyncScript(OLD_ALIVE)).alive === 0, `${element}: the old video elements collected`, 60_000);
        } catch (error) {
          assert.fail(`${element}: ${last?.alive} of ${last?.seen} video elements seen are still alive, off the page, after ${ZAPS} zaps (the ${JSON.stringify(last?.which)} made; ` +
            `${last?.full ? 'after a full collection' : 'no full collection seen'}; ${error.message})`);
        }
        t.diagnostic(`${element}: ${last.seen} video elements seen, none off the page alive`);
      });
    });
  }
});
