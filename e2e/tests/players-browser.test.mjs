// The embedded players of the browser edition in chromium, through the test-only page
// "__player-check": HLS from loopback plays through hls.js (ArtPlayer, HTML5, DPlayer) and through
// VideoJs's own engine.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('embedded players in chromium', () => {
  let files;
  let media;
  let browser;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    files = await startStaticServer(WEB_DIST);
    media = await startMediaServer();
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => media?.close(),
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
});
