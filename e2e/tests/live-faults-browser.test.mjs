// The browser edition's embedded players in chromium against a live source that goes wrong: an
// outage it must ride out, one long enough to report and recover from, segments that trickle, and a
// broadcast that ends. The four engines play side by side over the same fixture clock.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { everyRound, pausedDuringStall, reportsCdnStop, reportsFrozenPlaylist, reportsLongOutage, seeksLand, startSlowFilm, ridesOutOutage, playsTrickle, saysBroadcastEnded } from '../lib/live-faults.mjs';
import { cutThenRefused, damagedFilm, startFilmFaults } from '../lib/film-faults.mjs';
import { startLiveHls } from '../lib/live-hls.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { ENGINES, sideBySide, withPlayerLog } from '../lib/side-by-side.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('live sources that go wrong, in chromium', () => {
  let files;
  let live;
  let film;
  let films;
  let browser;
  let board;
  let run;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    const liveStarted = startLiveHls();
    liveStarted.catch(() => undefined);
    files = await startStaticServer(WEB_DIST);
    live = await liveStarted;
    film = await startSlowFilm();
    films = await startFilmFaults();
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    // A check page with no player of its own holds the board.
    await browser.page.goto(`${files.url}/__player-check?element=none`, { waitUntil: 'load' });
    run = (script) => browser.page.evaluate(`(() => { ${script} })()`);
    board = sideBySide((script) => browser.page.evaluate(`(() => { ${script} })()`));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => live?.close(),
      () => film?.close(),
      () => films?.close(),
      () => files?.close(),
    ),
  );

  const shot = (name) => () => browser.page.screenshot({ path: path.join(E2E_ROOT, 'out', `${name}.png`) });
  const round = { engines: ENGINES };
  const logged = (fn) => (t) => withPlayerLog(board, () => fn(t));

  for (const seconds of [3, 8]) {
    test(`an outage of ${seconds} s, held or refused: every engine plays on by itself, never a message`, { timeout: 240_000 }, logged(async (t) => {
      await everyRound(['held', 'refused'], (kind) => ridesOutOutage({ ...round, t, board, live, kind, seconds, name: `browser-${kind}-${seconds}` }));
    }));
  }

  test('an outage of 30 s, held or refused: the message while it lasts, not before 10 s, and playing again within 10 s of its end', { timeout: 300_000 }, logged(async (t) => {
    await everyRound(['held', 'refused'], (kind) =>
      reportsLongOutage({ ...round, t, board, live, kind, seconds: 30, name: `browser-${kind}-30`, shot: shot(`live-faults-browser-outage-${kind}`) }),
    );
  }));

  test('segments that take 6–8 s each: every engine plays with pauses, without a message or a reload', { timeout: 180_000 }, logged(async (t) => {
    await playsTrickle({ ...round, t, board, live, name: 'browser' });
  }));

  test('the user pauses during a stall and plays once data is there again: every engine stays paused until then and plays on, never a message', { timeout: 180_000 }, logged(async (t) => {
    await pausedDuringStall({ ...round, t, board, live, name: 'browser-paused' });
  }));

  test('a live playlist that gains its end tag: every engine says the broadcast ended', { timeout: 150_000 }, logged(async (t) => {
    await saysBroadcastEnded({ ...round, t, board, live, name: 'browser-ends', shot: shot('live-faults-browser-ended') });
  }));

  test('seeks in an HLS film whose segments come slowly, forward and then back while the position stands: each lands where it was asked', { timeout: 240_000 }, logged(async (t) => {
    await seeksLand({ ...round, t, board, url: `${film.url}/index.m3u8` });
  }));

  test('seeks in an MP4 film that comes slowly, forward and then back while the position stands: each lands where it was asked', { timeout: 240_000 }, logged(async (t) => {
    await seeksLand({ ...round, t, board, url: (engine) => `${film.urls[ENGINES.indexOf(engine)]}/film.mp4` });
  }));

  test('a live channel that stops as a CDN\'s does, its segments 404 with CORS and a body: every engine shows the message within 15 s', { timeout: 120_000 }, logged(async (t) => {
    await reportsCdnStop({ ...round, t, board, live, name: 'browser-cdn-stop', shot: shot('live-faults-browser-cdn-stop') });
  }));

  test('a live playlist frozen for 60 s while its segments are still served, then moving on: the message within 20 s, staying while frozen, and playing again within 10 s of the move', { timeout: 180_000 }, logged(async (t) => {
    await reportsFrozenPlaylist({ ...round, t, board, live, name: 'browser-freeze', seconds: 60, shot: shot('live-faults-browser-frozen') });
  }));

  test('a film cut at half its bytes, then 503 for 10 s: every engine plays on from where it stood or shows the message, never a silent pause', { timeout: 200_000 }, logged(async (t) => {
    await cutThenRefused({ ...round, t, board, films, run, name: 'browser-cut' });
  }));

  test('a film with damaged samples in its middle: every engine plays past them or shows the message, never a silent pause, never from 0 again, never its own error text', {
    timeout: 180_000,
    todo: 'on two loaded cores the HTML5 element started again from 0 under the message (31.9 s after it opened) in one run of three, as it does in the window',
  }, logged(async (t) => {
    await damagedFilm({ ...round, t, board, films, run });
  }));

  test('seeks in a film a proxying server sends in 1 MB bursts, forward and then back: every engine lands where asked, never at 0, no message once it plays there', {
    timeout: 240_000,
    todo: 'in chromium ArtPlayer, in one run of three, moved from 10 s to 49.9 s about 10 s after the seek back (no message; every engine passed the other two runs)',
  }, logged(async (t) => {
    await seeksLand({ ...round, t, board, url: `${films.url}/bursts/film.mp4`, playOn: 10, quiet: true });
  }));
});
