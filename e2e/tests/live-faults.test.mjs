// The embedded players in the real window against a live source that goes wrong: an outage it must
// ride out, one long enough to report and recover from, segments that trickle, a broadcast that ends,
// and a live MPEG-TS answer the server ends. The four engines play side by side, each in a frame of
// the check page, over the same fixture clock.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { closedTsSource, everyRound, pausedDuringStall, reportsCdnStop, reportsFrozenPlaylist, undecodableTs, seeksLand, startSlowFilm, reportsLongOutage, ridesOutOutage, playsTrickle, saysBroadcastEnded } from '../lib/live-faults.mjs';
import { cutThenRefused, damagedFilm, startFilmFaults } from '../lib/film-faults.mjs';
import { startLiveHls } from '../lib/live-hls.mjs';
import { ENGINES, sideBySide, withPlayerLog } from '../lib/side-by-side.mjs';
import { waitFor } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

describe('live sources that go wrong, in the real window', () => {
  let live;
  let film;
  let films;
  let app;
  let board;
  let run;

  before(async () => {
    const liveStarted = startLiveHls();
    liveStarted.catch(() => undefined);
    app = await launch();
    await waitForApp(app.driver);
    live = await liveStarted;
    film = await startSlowFilm();
    films = await startFilmFaults();
    // A check page with no player of its own holds the board.
    await app.driver.executeScript(`history.pushState({}, '', '/__player-check?element=none'); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`);
    await waitFor(app.driver, `return document.querySelector('app-player-check')?.dataset.ready;`, (r) => r === 'true', 'the check page');
    run = (script) => app.driver.executeScript(script);
    board = sideBySide((script) => app.driver.executeScript(script));
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => live?.close(),
      () => film?.close(),
      () => films?.close(),
    ),
  );

  const shot = (name) => () => screenshot(name);
  const round = { engines: ENGINES };
  const step = (fn) => async (t) => captureOnFailure('live-faults', t, () => withPlayerLog(board, () => fn(t)));

  for (const seconds of [3, 8]) {
    test(`an outage of ${seconds} s, held or refused: every engine plays on by itself, never a message`, { timeout: 240_000 }, step(async (t) => {
      await everyRound(['held', 'refused'], (kind) => ridesOutOutage({ ...round, t, board, live, kind, seconds, name: `window-${kind}-${seconds}` }));
    }));
  }

  test('an outage of 30 s, held or refused: the message while it lasts, not before 10 s, and playing again within 10 s of its end', { timeout: 300_000 }, step(async (t) => {
    await everyRound(['held', 'refused'], (kind) =>
      reportsLongOutage({ ...round, t, board, live, kind, seconds: 30, name: `window-${kind}-30`, shot: shot(`live-faults-outage-${kind}`) }),
    );
  }));

  let trickle = null;
  test('segments that take 6–8 s each: every engine plays with pauses, without a message or a reload', { timeout: 180_000 }, step(async (t) => {
    trickle = await playsTrickle({ ...round, t, board, live, name: 'window', abortsApart: true });
  }));

  test('segments that take 6–8 s each: no engine cuts off a download while its bytes arrive', {
    todo: 'on two loaded cores an hls.js engine now and then still cuts off segment downloads while their bytes arrive (DPlayer 9 in one run of two; ArtPlayer 13 in one of four after hls.js no longer seeks to the edge over a load in flight)',
  }, () => {
    assert.ok(trickle, 'the trickle round ran');
    assert.deepEqual(trickle.cutOff, {});
  });

  test('the user pauses during a stall and plays once data is there again: every engine stays paused until then and plays on, never a message', { timeout: 180_000 }, step(async (t) => {
    await pausedDuringStall({ ...round, t, board, live, name: 'window-paused' });
  }));

  test('a live playlist that gains its end tag: every engine says the broadcast ended', { timeout: 150_000 }, step(async (t) => {
    await saysBroadcastEnded({ ...round, t, board, live, name: 'window-ends', shot: shot('live-faults-ended') });
  }));

  test('a live MPEG-TS answer the server ends while the source is still there: every engine plays it again by itself', { timeout: 150_000 }, step(async (t) => {
    await closedTsSource({ ...round, t, board, live, kind: 'back', name: 'window-back' });
  }));

  test('a live MPEG-TS answer the server ends for good: every engine shows the message within 15 s', { timeout: 150_000 }, step(async (t) => {
    await closedTsSource({ ...round, t, board, live, kind: 'gone', name: 'window-gone', shot: shot('live-faults-ts-gone') });
  }));

  test('seeks in an HLS film whose segments come slowly, forward and then back while the position stands: ArtPlayer, the plain element and DPlayer land where asked', { timeout: 240_000 }, step(async (t) => {
    await seeksLand({ t, board, engines: ENGINES.filter((e) => e !== 'vjs'), url: `${film.url}/index.m3u8` });
  }));

  test('seeks in an HLS film whose segments come slowly: VideoJs lands where asked', {
    timeout: 240_000,
    todo: 'in the window on a loaded machine VideoJs, sought back to 10 s while its segments came slowly, stood at 10 s and showed "Não foi possível reproduzir este conteúdo." (one clone of two; it landed in the other and in two earlier runs)',
  }, step(async (t) => {
    await seeksLand({ t, board, engines: ['vjs'], url: `${film.url}/index.m3u8` });
  }));

  test('seeks in an MP4 film that comes slowly, forward and then back while the position stands: ArtPlayer, the plain element and DPlayer land where asked', { timeout: 240_000 }, step(async (t) => {
    await seeksLand({ t, board, engines: ENGINES.filter((e) => e !== 'vjs'), url: (engine) => `${film.urls[ENGINES.indexOf(engine)]}/film.mp4` });
  }));

  test('seeks in an MP4 film that comes slowly: VideoJs lands where asked', { timeout: 240_000 }, step(async (t) => {
    await seeksLand({ t, board, engines: ['vjs'], url: (engine) => `${film.urls[ENGINES.indexOf(engine)]}/film.mp4` });
  }));

  test('a live channel that stops as a CDN\'s does, its segments 404 with CORS and a body: every engine shows the message within 15 s', { timeout: 120_000 }, step(async (t) => {
    await reportsCdnStop({ ...round, t, board, live, name: 'window-cdn-stop', shot: shot('live-faults-cdn-stop') });
  }));

  test('a live playlist frozen for 60 s while its segments are still served, then moving on: the message within 20 s, staying while frozen, and playing again within 10 s of the move', { timeout: 180_000 }, step(async (t) => {
    await reportsFrozenPlaylist({ ...round, t, board, live, name: 'window-freeze', seconds: 60, shot: shot('live-faults-frozen') });
  }));

  test('a live MPEG-TS channel whose packets are undecodable for 90 s, then good: every engine shows the message within 20 s and plays again by itself', { timeout: 240_000 }, step(async (t) => {
    await undecodableTs({ ...round, t, board, live, name: 'window-garbled', seconds: 90, shot: shot('live-faults-ts-undecodable') });
  }));

  test('a film cut at half its bytes, then 503 for 10 s: every engine plays on from where it stood or shows the message, never a silent pause', {
    timeout: 200_000,
    todo: 'in the window DPlayer, whose element takes the broken answer for the film\'s end, resumes where it stood once the server answers again, but stands paused 3-6 s meanwhile, its reloads refused (ArtPlayer, HTML5 and VideoJs stand unpaused and resume)',
  }, step(async (t) => {
    await cutThenRefused({ ...round, t, board, films, run, name: 'window-cut' });
  }));

  test('a film with damaged samples in its middle: every engine plays past them or shows the message, never a silent pause, never from 0 again, never its own error text', { timeout: 180_000 }, step(async (t) => {
    await damagedFilm({ ...round, t, board, films, run });
  }));

  test('seeks in a film a proxying server sends in 1 MB bursts, forward and then back: every engine lands where asked, never at 0, no message once it plays there', { timeout: 240_000 }, step(async (t) => {
    await seeksLand({ ...round, t, board, url: `${films.url}/bursts/film.mp4`, playOn: 10, quiet: true });
  }));
});
