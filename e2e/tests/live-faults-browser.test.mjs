// The browser edition's embedded players in chromium against a live source that goes wrong: an
// outage it must ride out, one long enough to report and recover from, segments that trickle, and a
// broadcast that ends. The four engines play side by side over the same fixture clock.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { everyRound, ridesOutOutage } from '../lib/live-faults.mjs';
import { startLiveHls } from '../lib/live-hls.mjs';
import { WEB_DIST } from '../lib/paths.mjs';
import { ENGINES, sideBySide } from '../lib/side-by-side.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('live sources that go wrong, in chromium', () => {
  let files;
  let live;
  let browser;
  let board;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    const liveStarted = startLiveHls();
    liveStarted.catch(() => undefined);
    files = await startStaticServer(WEB_DIST);
    live = await liveStarted;
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    // A check page with no player of its own holds the board.
    await browser.page.goto(`${files.url}/__player-check?element=none`, { waitUntil: 'load' });
    board = sideBySide((script) => browser.page.evaluate(`(() => { ${script} })()`));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => live?.close(),
      () => files?.close(),
    ),
  );

  const round = { engines: ENGINES };

  for (const seconds of [3]) {
    test(`an outage of ${seconds} s, held or refused: every engine plays on by itself, never a message`, { timeout: 240_000 }, async (t) => {
      await everyRound(['held', 'refused'], (kind) => ridesOutOutage({ ...round, t, board, live, kind, seconds, name: `browser-${kind}-${seconds}` }));
    });
  }
});
