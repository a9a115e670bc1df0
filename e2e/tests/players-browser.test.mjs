// The embedded players of the browser edition in chromium, through the test-only page
// "__player-check": HLS from loopback plays through hls.js (ArtPlayer, HTML5, DPlayer) and through
// VideoJs's own engine, a live channel keeps playing, and a dead one after it says so at once.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { CHECK_STATE, failsAfterStop, failsWithin, keepsPlaying, startLiveHls, switchTo, zapsAfterMuting } from '../lib/live-hls.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('embedded players in chromium', () => {
  let files;
  let media;
  let live;
  let browser;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    // The live window fills in real time while the rest starts.
    const liveStarted = startLiveHls();
    liveStarted.catch(() => undefined);
    files = await startStaticServer(WEB_DIST);
    media = await startMediaServer();
    live = await liveStarted;
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => media?.close(),
      () => live?.close(),
      () => files?.close(),
    ),
  );

  // The page's media element, read until `check` holds; a failure names the last state seen.
  async function waitForMedia(page, check, what) {
    let last = null;
    try {
      return await waitUntil(async () => {
        last = await page.evaluate(() => {
          const m = document.querySelector('app-player-check video');
          return m && { t: m.currentTime, src: m.currentSrc || m.src, error: m.error?.code ?? null, readyState: m.readyState };
        });
        return last && check(last) && last;
      }, what, 20_000);
    } catch (error) {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    }
  }

  test('HLS plays in ArtPlayer, HTML5 and DPlayer through hls.js and in VideoJs through its own engine', async () => {
    const page = await browser.context.newPage();
    try {
      for (const element of ['art', 'html5', 'dplayer', 'vjs']) {
        await page.goto(`${files.url}/__player-check?${new URLSearchParams({ element, url: `${media.url}/hls/index.m3u8` })}`, { waitUntil: 'load' });
        const started = await waitForMedia(page, (s) => s.t > 0.2 || s.error !== null, `${element} starts`);
        assert.equal(started.error, null, `${element}: ${JSON.stringify(started)}`);
        // On media-source buffers: an engine in the page plays the stream, not the browser itself.
        assert.match(started.src, /^blob:/, element);
        await waitForMedia(page, (s) => s.t > started.t + 1, `${element} advances`);
        if (element === 'vjs') await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'players-browser-videojs-hls.png') });
      }
    } finally {
      await page.close();
    }
  });

  const checkPage = (element, url) => `${files.url}/__player-check?${new URLSearchParams({ element, url })}`;
  const inPage = (script) => `(() => { ${script} })()`;

  test('each embedded player plays a live channel with a sliding window and keeps playing for 30 s', async (t) => {
    const page = await browser.context.newPage();
    try {
      for (const element of ['art', 'html5', 'dplayer', 'vjs']) {
        await page.goto(checkPage(element, `${live.url}/live.m3u8`), { waitUntil: 'load' });
        const { played, wall } = await keepsPlaying(() => page.evaluate(inPage(CHECK_STATE)), `${element} on the live channel`);
        t.diagnostic(`${element}: ${played.toFixed(1)} s of the live channel in ${wall.toFixed(1)} s`);
        if (element === 'vjs') await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'players-browser-videojs-live.png') });
      }
    } finally {
      await page.close();
    }
  });

  test('a live channel that stops after it has played says so within 15 s of the stop in each embedded player, side by side', async (t) => {
    // Every engine's figure is reported, whichever fails.
    const outcomes = await Promise.allSettled(
      ['art', 'html5', 'dplayer', 'vjs'].map(async (element) => {
        const page = await browser.context.newPage();
        const read = () => page.evaluate(inPage(CHECK_STATE));
        const name = `browser-${element}`;
        try {
          await page.goto(checkPage(element, `${live.url}/stops/600/${name}/live.m3u8`), { waitUntil: 'load' });
          await keepsPlaying(read, `${element} on the channel before it stops`, 3);
          const since = live.stopNow(name);
          const { fromStop, fromStand } = await failsAfterStop(read, since, 15_000, `${element} on the stopped channel`);
          t.diagnostic(`${element}: the message ${fromStop} ms after the channel stopped, ${fromStand} ms after its position stood`);
          if (element === 'art') await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'players-browser-artplayer-stopped-live.png') });
        } finally {
          await page.close();
        }
      }),
    );
    const failures = outcomes.filter((o) => o.status === 'rejected').map((o) => o.reason.message);
    assert.deepEqual(failures, []);
  });

  test('after a working channel, a dead one says so within 8 s in each embedded player; a master with one dead rendition plays without it', async (t) => {
    const page = await browser.context.newPage();
    const read = () => page.evaluate(inPage(CHECK_STATE));
    try {
      for (const element of ['art', 'html5', 'dplayer', 'vjs']) {
        await page.goto(checkPage(element, `${live.url}/live.m3u8`), { waitUntil: 'load' });
        for (const dead of ['missing.m3u8', 'dead-segments.m3u8', 'refused-segments.m3u8']) {
          await keepsPlaying(read, `${element} on the live channel`, 1);
          const since = Date.now();
          await page.evaluate(inPage(switchTo(`${live.url}/${dead}`)));
          const ms = await failsWithin(read, since, 8_000, `${element}: ${dead} after the live channel`);
          t.diagnostic(`${element}: ${dead} after the live channel: the message after ${ms} ms`);
          if (element === 'art' && dead === 'dead-segments.m3u8') {
            await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'players-browser-artplayer-dead-after-live.png') });
          }
          await page.evaluate(inPage(switchTo(`${live.url}/live.m3u8`)));
          // The new source takes the dead one's message away first.
          await waitUntil(async () => (await read())?.failed === false, `${element}: the message gone with the dead channel`, 10_000);
        }
        await keepsPlaying(read, `${element} on the live channel again`, 1);
        await page.evaluate(inPage(switchTo(`${live.url}/half.m3u8`)));
        await keepsPlaying(read, `${element} on a master with one dead rendition`, 5);
      }
    } finally {
      await page.close();
    }
  });

  test('volume 0.3 and mute set in a player hold over five zaps in each embedded player', async (t) => {
    const channels = [`${media.url}/hls/index.m3u8`, `${live.url}/live.m3u8`];
    // The engines side by side, a page each.
    const heard = await Promise.all(
      ['art', 'html5', 'dplayer', 'vjs'].map(async (element) => {
        const page = await browser.context.newPage();
        try {
          await page.goto(checkPage(element, channels[1]), { waitUntil: 'load' });
          const after = await zapsAfterMuting((script) => page.evaluate(inPage(script)), [0, 1, 2, 3, 4].map((n) => channels[n % 2]), element);
          t.diagnostic(`${element}: after each zap ${after.map((h) => `${h.volume}${h.muted ? ' muted' : ''}`).join(', ')}`);
          return [element, after];
        } finally {
          await page.close();
        }
      }),
    );
    for (const [element, after] of heard) assert.deepEqual(after.at(-1), { volume: 0.3, muted: true }, element);
  });
});
