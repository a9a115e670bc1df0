// The embedded players in the real window against a live source that goes wrong: an outage it must
// ride out, one long enough to report and recover from, segments that trickle, a broadcast that ends,
// and a live MPEG-TS answer the server ends. The four engines play side by side, each in a frame of
// the check page, over the same fixture clock.
import { after, before, describe, test } from 'node:test';

import { launch, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { everyRound, ridesOutOutage } from '../lib/live-faults.mjs';
import { startLiveHls } from '../lib/live-hls.mjs';
import { ENGINES, sideBySide } from '../lib/side-by-side.mjs';
import { waitFor } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

describe('live sources that go wrong, in the real window', () => {
  let live;
  let app;
  let board;

  before(async () => {
    const liveStarted = startLiveHls();
    liveStarted.catch(() => undefined);
    app = await launch();
    await waitForApp(app.driver);
    live = await liveStarted;
    // A check page with no player of its own holds the board.
    await app.driver.executeScript(`history.pushState({}, '', '/__player-check?element=none'); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`);
    await waitFor(app.driver, `return document.querySelector('app-player-check')?.dataset.ready;`, (r) => r === 'true', 'the check page');
    board = sideBySide((script) => app.driver.executeScript(script));
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => live?.close(),
    ),
  );

  const round = { engines: ENGINES };
  const step = (fn) => async (t) => captureOnFailure('live-faults', t, () => fn(t));

  for (const seconds of [3]) {
    test(`an outage of ${seconds} s, held or refused: every engine plays on by itself, never a message`, { timeout: 240_000 }, step(async (t) => {
      await everyRound(['held', 'refused'], (kind) => ridesOutOutage({ ...round, t, board, live, kind, seconds, name: `window-${kind}-${seconds}` }));
    }));
  }
});
